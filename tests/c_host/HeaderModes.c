/*
 * HeaderModes.c - the public headers as an old code base includes them: compiled as C89 and
 * every later C, and (with -x c++) as C++98 and every later C++, by CheckHeaderModes.cmake.
 * The parser header needs C++11. Written in the common subset of C89 and C++98.
 */
#include "kivsdk.h"
#if defined(__cplusplus) && __cplusplus >= 201103L
#include "IVideoStreamParser.h"
#endif

/* Uses the inline text reader, so its body is compiled in this mode too. */
int CountRecordTexts(const void* pRecord, uint32_t ulBytes) {
    KIVSDK_TEXT_CURSOR cursor;
    const char* pText;
    uint32_t ulLength;
    int nTexts = 0;
    KivSDK_BeginRecordTexts(&cursor, pRecord, ulBytes);
    while (KivSDK_NextRecordText(&cursor, &pText, &ulLength)) ++nTexts;
    return nTexts;
}

#if defined(__cplusplus) && __cplusplus >= 201103L
bool IsH264Parser(std::uint32_t fourcc) {
    return fourcc == kFourccH264;
}
#endif
