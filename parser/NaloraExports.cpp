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
        if (parser == nullptr) return 0;
#if NALORA_SCALAR_DELETING_SLOT
        parser->ScalarDeletingDestructor(1u);   // slot 0, as a Microsoft-built host's delete calls it
#else
        delete parser;
#endif
        return 0;
    });
}
