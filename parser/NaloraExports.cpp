// NaloraExports.cpp - the two exports of Nalora. No exception leaves them.
#include <memory>
#include <utility>

#include "CH264VideoParser.h"
#include "IVideoStreamParser.h"

namespace {

template <class T, class Body>
T GuardedCall(T failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;   // nothing thrown in here reaches the caller
    }
}

}  // namespace

extern "C" NALORA_API IVideoStreamParser* CreateVideoStreamParser(std::uint32_t fourcc) {
    return GuardedCall<IVideoStreamParser*>(nullptr, [&]() -> IVideoStreamParser* {
        if (fourcc != kFourccH264) return nullptr;
        return std::make_unique<CH264VideoParser>().release();   // freed by DestroyVideoStreamParser
    });
}

extern "C" NALORA_API void DestroyVideoStreamParser(IVideoStreamParser* parser) {
    GuardedCall<int>(0, [&] {
        std::unique_ptr<IVideoStreamParser> pOwned(parser);   // null is ignored
        return 0;
    });
}
