// PrefixedHeaders.cpp - a host that names the installed headers by their folder, and by their
// own name in the same program; links both libraries.
#include <velmar/IVideoStreamParser.h>
#include <velmar/kivsdk.h>

#include <IVideoStreamParser.h>
#include <kivsdk.h>

int main() {
    IVideoStreamParser* pParser = CreateVideoStreamParser(kFourccH264);
    const bool bOk = pParser != nullptr && pParser->Init() && KivSDK_OpenFile(nullptr) == KIVSDK_INVALID_HANDLE;
    DestroyVideoStreamParser(pParser);
    return bOk ? 0 : 1;
}
