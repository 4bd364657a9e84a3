/*
 * kivsdk.h - the C interface of the Velmar recording SDK.
 *
 * Conventions
 * - Every function is exported under its plain name with the standard-call convention
 *   (KIVSDK_CALL) and returns a signed 32-bit result: KIVSDK_OK (0) or a negative
 *   KIVSDK_E_ code. KivSDK_OpenFile returns a handle instead, KivSDK_GetFrameNumber a count.
 *   The inline text helpers at the end are no exports: they are compiled into the host.
 * - A handle is a signed 64-bit value. -1 (all bits set) is the failed open; it is never
 *   handed out for an open recording.
 * - Buffers passed in stay the host's. The lists of a VID_INFO_DETAIL are allocated by the
 *   SDK and released only by KivSDK_FreeVidInfoDetail.
 * - Any thread may call any function. One handle serves one thread at a time (a frame walk
 *   spans several calls and the handle's parser keeps state); different handles are
 *   independent.
 *
 * Walking a recording
 *   n = KivSDK_GetFrameNumber(h);
 *   for each frame f in 0 .. n-1:
 *     if KivSDK_ReadDataSize(h, f, &size) != 0: next frame   measures f, rewinds the cursor
 *     buf = malloc(size)
 *     r = KivSDK_ReadDataInfo(h, f, buf, size)    loads the frame; buf starts with record 1
 *     while r == 0:
 *       payload = malloc(header.dwDataSize)        header fields at the start of buf
 *       if KivSDK_ReadData(h, payload, 0) != 0: break   ends the walk of this frame
 *       ... use payload (KivSDK_GetFrameType, KivSDK_GetFrameResolution) ...
 *       r = KivSDK_ReadDataInfo(h, f, buf, size)  next record's header and extension at the
 *                                                 start of buf, or KIVSDK_E_ENDOFFRAME
 *   A frame whose KivSDK_ReadDataSize fails is skipped. The record's header at the start of buf
 *   is a KIVSDK_FRAME_HEADER (below): its time stamp, its payload size and the size of the
 *   extension area, whose text items KivSDK_BeginRecordTexts and KivSDK_NextRecordText read.
 *   A frame of size 0 (never written) answers 0 to every KivSDK_ReadDataInfo and
 *   KIVSDK_E_ENDOFFRAME to KivSDK_ReadData: the walk of a frame ends when KivSDK_ReadData
 *   fails. A record whose header, extension or payload would run past the bytes loaded
 *   for the frame is refused with KIVSDK_E_BADRECORD.
 *   A payload is delivered only for the record whose header the host was shown last (at the
 *   start of the buffer after the load or the latest KivSDK_ReadDataInfo), so a payload
 *   buffer sized from that header's dwDataSize is always large enough.
 */
#ifndef KIVSDK_H
#define KIVSDK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define KIVSDK_CALL __stdcall
#if defined(KIVSDK_STATIC)
#define KIVSDK_API
#elif defined(VELMAR_BUILDING_LIBRARY)
#define KIVSDK_API __declspec(dllexport)
#else
#define KIVSDK_API __declspec(dllimport)
#endif
#else
#define KIVSDK_CALL
#define KIVSDK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define KIVSDK_OK 0
#define KIVSDK_E_FAIL (-1)         /* open failed; KivSDK_ReadData got a null buffer or handle -1 */
#define KIVSDK_E_BADRECORD (-2)    /* the current frame record cannot be read */
#define KIVSDK_E_NOHANDLE (-3)     /* the handle is not registered (also: out of memory in the file layer) */
#define KIVSDK_E_NOTOPEN (-5)      /* the recording is not open / cannot be opened */
#define KIVSDK_E_INVALIDARG (-8)   /* a bad argument, such as a frame beyond the index */
#define KIVSDK_E_BADREADARG (-11)  /* handle -1 or a negative frame number in a read call */
#define KIVSDK_E_IO (-12)          /* a read of the file failed */
#define KIVSDK_E_BADFILE (-13)     /* the file is not a readable recording */
#define KIVSDK_E_ENDOFFRAME (-14)  /* no frame record is left in the loaded frame */
#define KIVSDK_E_ALREADYOPEN (-15)
#define KIVSDK_E_BADINDEX (-16)    /* the frame index is out of order */

/* The failed open. */
#define KIVSDK_INVALID_HANDLE ((int64_t)-1)

/* Frame types written by KivSDK_GetFrameType and stored in VID_INFO_DETAIL.plRecordTypes. */
#define KIVSDK_FRAME_KEY 0     /* a usable picture that is a key frame (IDR or I slice) */
#define KIVSDK_FRAME_NONKEY 1  /* a usable picture that is not a key frame */
#define KIVSDK_FRAME_NONE 3    /* no picture, not yet usable, or not parsable */

/* Size of the header at the start of every frame record. */
#define KIVSDK_RECORD_HEADER_SIZE 64

/*
 * The 64-byte header of a frame record, as KivSDK_ReadDataInfo leaves it at the start of the
 * frame buffer and as VID_INFO_DETAIL.ppRecordHeaders holds it. Little endian and packed
 * (wExtSize is unaligned): copy it out of the buffer with memcpy rather than casting a pointer.
 * The bytes named byReserved carry the recorder's own fields and are not read by the SDK.
 * A record is 64 + wExtSize + dwDataSize bytes: header, extension area, payload.
 */
#pragma pack(push, 1)
typedef struct KIVSDK_FRAME_HEADER {
    uint32_t dwHeaderSize;     /* 64 in every readable record */
    uint8_t byReserved1[4];
    int32_t dwTimeSec;         /* time stamp, whole seconds since 1970-01-01 UTC (signed) */
    uint8_t byReserved2[4];
    uint16_t wTimeMs;          /* milliseconds of the time stamp */
    uint8_t byReserved3[10];
    uint32_t dwDataSize;       /* payload bytes: the size of the buffer for KivSDK_ReadData */
    uint8_t byReserved4[29];
    uint16_t wExtSize;         /* header and extension area together are 64 + wExtSize bytes */
    uint8_t byExtFirst;        /* the extension area starts at the header's last byte */
} KIVSDK_FRAME_HEADER;
#pragma pack(pop)

/*
 * The extension area (wExtSize + 1 bytes from byte 63 of the record, none when wExtSize is 0)
 * is a run of blocks: type (u8), 4 bytes, body size (u16), body. The body of a text block
 * (type KIVSDK_EXT_TEXT_BLOCK) is an item count (u8) and that many text items: 12 bytes, text
 * size (u16), a zero-terminated text; the next item starts 14 + text size bytes on (15 when the
 * size is 0 or 1). VID_INFO_DETAIL.ppszRecordTexts holds a record's texts joined in this order.
 */
#define KIVSDK_EXT_TEXT_BLOCK 1
#define KIVSDK_EXT_AREA_OFFSET 63
#define KIVSDK_EXT_BLOCK_HEADER_SIZE 7
#define KIVSDK_TEXT_ITEM_HEADER_SIZE 14

typedef struct VID_RESOLUTION {
    int32_t lWidth;
    int32_t lHeight;
} VID_RESOLUTION;

/*
 * The whole-recording analysis. Each list pointer is null exactly when its length is 0.
 * T = dwRecordCount, N = lFrameCount, K = dwPictureCountKinds.
 * 60 bytes on a 32-bit build. On a 64-bit build (x64 Windows, 64-bit Linux) the pointers are
 * 8 bytes wide, the fields keep their order and widths, and the record is 96 bytes with the
 * fields at these byte offsets (32-bit / 64-bit):
 *   dwRecordCount 0/0, dwTotalDataSize 4/4, dwTotalExtSize 8/8, lFrameCount 12/12,
 *   plFrameRecordCounts 16/16, plFrameDataSizes 20/24, ppRecordHeaders 24/32,
 *   ppszRecordTexts 28/40, plRecordTypes 32/48, pRecordResolutions 36/56,
 *   lAvgPicturesPerFrame 40/64, dwPictureCountKinds 44/68, plPictureCounts 48/72,
 *   plPictureCountFrames 52/80, lPicturesPerSecond 56/88 (then 4 bytes of padding).
 */
typedef struct VID_INFO_DETAIL {
    uint32_t dwRecordCount;            /* T: frame records walked */
    uint32_t dwTotalDataSize;          /* sum of payload sizes, modulo 2^32 */
    uint32_t dwTotalExtSize;           /* sum of extension sizes */
    int32_t lFrameCount;               /* N: frames of the recording */
    int32_t* plFrameRecordCounts;      /* N: records walked per frame */
    int32_t* plFrameDataSizes;         /* N: byte size per frame (0 when it cannot be read) */
    uint8_t** ppRecordHeaders;         /* T: copy of each record's header and extension: at least
                                          64 bytes, and at least the dwHeaderSize + wExtSize that
                                          the copy's own header holds, so a host may read every
                                          copy by those two fields; bytes the record did not
                                          deliver (cut short by its frame) are zeros */
    char** ppszRecordTexts;            /* T: joined texts of each record, zero-terminated */
    int32_t* plRecordTypes;            /* T: KIVSDK_FRAME_ type of each record's payload */
    VID_RESOLUTION* pRecordResolutions;/* T: picture size after each record */
    int32_t lAvgPicturesPerFrame;      /* usable pictures per frame, rounded */
    uint32_t dwPictureCountKinds;      /* K: distinct per-frame picture counts */
    int32_t* plPictureCounts;          /* K: the distinct counts, ascending */
    int32_t* plPictureCountFrames;     /* K: frames having each count */
    int32_t lPicturesPerSecond;        /* usable pictures per second of recorded time, rounded */
} VID_INFO_DETAIL;

/* Layout checks where the language has them (C11, C++11; MSVC keeps __cplusplus at 199711L). */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define KIVSDK_STATIC_ASSERT(condition, text) static_assert(condition, text)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define KIVSDK_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif
#if defined(KIVSDK_STATIC_ASSERT)
KIVSDK_STATIC_ASSERT(sizeof(void*) != 4 || sizeof(VID_INFO_DETAIL) == 60, "VID_INFO_DETAIL is 60 bytes on 32-bit");
KIVSDK_STATIC_ASSERT(sizeof(void*) != 8 || sizeof(VID_INFO_DETAIL) == 96, "VID_INFO_DETAIL is 96 bytes on 64-bit");
KIVSDK_STATIC_ASSERT(sizeof(void*) != 8 || (offsetof(VID_INFO_DETAIL, plFrameDataSizes) == 24 &&
                                             offsetof(VID_INFO_DETAIL, pRecordResolutions) == 56 &&
                                             offsetof(VID_INFO_DETAIL, lAvgPicturesPerFrame) == 64 &&
                                             offsetof(VID_INFO_DETAIL, dwPictureCountKinds) == 68 &&
                                             offsetof(VID_INFO_DETAIL, plPictureCountFrames) == 80 &&
                                             offsetof(VID_INFO_DETAIL, lPicturesPerSecond) == 88),
                     "VID_INFO_DETAIL's 64-bit offsets");
KIVSDK_STATIC_ASSERT(sizeof(VID_RESOLUTION) == 8, "VID_RESOLUTION is 8 bytes");
KIVSDK_STATIC_ASSERT(sizeof(KIVSDK_FRAME_HEADER) == KIVSDK_RECORD_HEADER_SIZE, "KIVSDK_FRAME_HEADER is 64 bytes");
KIVSDK_STATIC_ASSERT(offsetof(KIVSDK_FRAME_HEADER, dwTimeSec) == 8, "dwTimeSec at byte 8");
KIVSDK_STATIC_ASSERT(offsetof(KIVSDK_FRAME_HEADER, wTimeMs) == 16, "wTimeMs at byte 16");
KIVSDK_STATIC_ASSERT(offsetof(KIVSDK_FRAME_HEADER, dwDataSize) == 28, "dwDataSize at byte 28");
KIVSDK_STATIC_ASSERT(offsetof(KIVSDK_FRAME_HEADER, wExtSize) == 61, "wExtSize at byte 61");
KIVSDK_STATIC_ASSERT(offsetof(KIVSDK_FRAME_HEADER, byExtFirst) == KIVSDK_EXT_AREA_OFFSET, "extension at byte 63");
#undef KIVSDK_STATIC_ASSERT
#endif

/* C89 has no inline: there the compiler's own spelling, or a plain static function. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define KIVSDK_INLINE static inline
#elif defined(__GNUC__)
#define KIVSDK_INLINE static __inline__
#elif defined(_MSC_VER)
#define KIVSDK_INLINE static __inline
#else
#define KIVSDK_INLINE static
#endif

/*
 * Reading a record's texts: compiled into the host, no export behind them. The cursor reads
 * only the ulBytes bytes at pRecord (the frame buffer after KivSDK_ReadDataInfo, or a
 * ppRecordHeaders copy with its 64 + wExtSize bytes): a block or item cut short by the end
 * yields what lies inside, and a text without its zero byte ends there.
 *
 *   KIVSDK_TEXT_CURSOR cursor;
 *   const char* pText; uint32_t ulLength;
 *   KivSDK_BeginRecordTexts(&cursor, frame, (uint32_t)size);
 *   while (KivSDK_NextRecordText(&cursor, &pText, &ulLength))
 *       printf("%.*s\n", (int)ulLength, pText);     (bytes as recorded, not zero-terminated)
 */
typedef struct KIVSDK_TEXT_CURSOR {
    const uint8_t* pbyArea;  /* the extension area */
    uint32_t ulLength;       /* its bytes inside the record */
    uint32_t ulBlock;        /* the next block */
    uint32_t ulItem;         /* the next item of the current text block */
    uint32_t ulItemsLeft;    /* items of the current text block not yet read */
} KIVSDK_TEXT_CURSOR;

KIVSDK_INLINE uint16_t KivSDK_LoadU16(const uint8_t* pby) {
    return (uint16_t)(pby[0] | pby[1] << 8);
}

/* Starts the texts of the record at pRecord, of which ulBytes bytes may be read. */
KIVSDK_INLINE void KivSDK_BeginRecordTexts(KIVSDK_TEXT_CURSOR* pCursor, const void* pRecord, uint32_t ulBytes) {
    const uint8_t* pbyRecord = (const uint8_t*)pRecord;
    uint32_t ulLength = 0;
    if (pbyRecord != NULL && ulBytes >= KIVSDK_RECORD_HEADER_SIZE) {
        const uint16_t wExtSize = KivSDK_LoadU16(pbyRecord + offsetof(KIVSDK_FRAME_HEADER, wExtSize));
        /* wExtSize + 1 taken modulo 65536, as the analysis takes it, so both find the same texts. */
        ulLength = wExtSize == 0 ? 0u : (uint32_t)((wExtSize + 1u) & 0xFFFFu);
        if (ulLength > ulBytes - KIVSDK_EXT_AREA_OFFSET) ulLength = ulBytes - KIVSDK_EXT_AREA_OFFSET;
    }
    pCursor->pbyArea = pbyRecord != NULL ? pbyRecord + KIVSDK_EXT_AREA_OFFSET : NULL;
    pCursor->ulLength = ulLength;
    pCursor->ulBlock = 0;
    pCursor->ulItem = 0;
    pCursor->ulItemsLeft = 0;
}

/* Gives the next text: 1 with *ppText and *pulLength set (the text's bytes up to its zero
   byte, inside the record's buffer), or 0 when no text is left. Positions stay below 2^18, so
   nothing here can wrap. */
KIVSDK_INLINE int KivSDK_NextRecordText(KIVSDK_TEXT_CURSOR* pCursor, const char** ppText, uint32_t* pulLength) {
    const uint8_t* pby = pCursor->pbyArea;
    const uint32_t ulEnd = pCursor->ulLength;
    for (;;) {
        uint32_t ulItem, ulText, ulLength;
        uint16_t wTextSize;
        if (pCursor->ulItemsLeft == 0) {
            const uint32_t ulBlock = pCursor->ulBlock;
            /* A block whose size is cut off has its item count outside too: nothing follows. */
            if (ulBlock >= ulEnd || ulEnd - ulBlock < KIVSDK_EXT_BLOCK_HEADER_SIZE) return 0;
            pCursor->ulBlock = ulBlock + KIVSDK_EXT_BLOCK_HEADER_SIZE + KivSDK_LoadU16(pby + ulBlock + 5);
            if (pby[ulBlock] == KIVSDK_EXT_TEXT_BLOCK && ulEnd - ulBlock > KIVSDK_EXT_BLOCK_HEADER_SIZE) {
                /* Items are found by their own sizes, whatever the block's size says. */
                pCursor->ulItemsLeft = pby[ulBlock + KIVSDK_EXT_BLOCK_HEADER_SIZE];
                pCursor->ulItem = ulBlock + KIVSDK_EXT_BLOCK_HEADER_SIZE + 1;
            }
            continue;
        }
        ulItem = pCursor->ulItem;
        if (ulItem >= ulEnd || ulEnd - ulItem < KIVSDK_TEXT_ITEM_HEADER_SIZE) {
            pCursor->ulItemsLeft = 0; /* the item's size is cut off: on to the next block */
            continue;
        }
        wTextSize = KivSDK_LoadU16(pby + ulItem + 12);
        ulText = ulItem + KIVSDK_TEXT_ITEM_HEADER_SIZE;
        ulLength = 0;
        while (ulText + ulLength < ulEnd && pby[ulText + ulLength] != 0) ++ulLength;
        --pCursor->ulItemsLeft;
        /* An empty text still occupies its terminating zero byte. */
        pCursor->ulItem = ulText + (wTextSize < 2 ? 1u : wTextSize);
        *ppText = (const char*)(pby + ulText);
        *pulLength = ulLength;
        return 1;
    }
}

/* Opens a recording for reading. Returns its handle, or KIVSDK_INVALID_HANDLE on any failure
   (null or missing path, not a recording, unsupported version, damaged index); no cause is
   reported. Every open gets its own handle and its own read cursor and H.264 parser. */
KIVSDK_API int64_t KIVSDK_CALL KivSDK_OpenFile(const char* pszPath);

/* Closes the recording and releases its cursor and parser. KIVSDK_E_NOHANDLE for a handle that
   is not open, and also when the handle got no cursor or no parser at its open (the file is
   closed all the same). A call still running on the handle in another thread finishes safely:
   the objects it uses live until it is done. */
KIVSDK_API int32_t KIVSDK_CALL KivSDK_CloseFile(int64_t hFile);

/* Number of frames of the recording, or KIVSDK_E_NOHANDLE. */
KIVSDK_API int32_t KIVSDK_CALL KivSDK_GetFrameNumber(int64_t hFile);

/* Stores the byte size of frame nFrame of stream 0 in *plSize and rewinds the read cursor.
   The size is what a load can deliver: the stored size, but never more than the file holds
   from the frame's offset on, never negative (at most INT32_MAX). A frame at or beyond the
   frame count but inside the index, or whose index entry has offset 0, has size 0 whatever
   the index stores there, and its load delivers nothing.
   KIVSDK_E_BADREADARG: handle -1 or nFrame < 0. KIVSDK_E_INVALIDARG: plSize null (nothing
   written), or nFrame beyond the index (*plSize 0). KIVSDK_E_NOHANDLE, KIVSDK_E_IO. */
KIVSDK_API int32_t KIVSDK_CALL KivSDK_ReadDataSize(int64_t hFile, int32_t nFrame, int32_t* plSize);

/* With the cursor rewound, loads frame nFrame into pBuffer (at most lBufferSize bytes); the
   buffer must then stay untouched by the host until the frame is walked. A null pBuffer loads
   nothing and succeeds. Otherwise (nFrame and the buffer's contents do not matter) copies the
   current record's header and extension, 64 + wExtSize bytes, to the start of pBuffer, or
   answers KIVSDK_E_ENDOFFRAME and rewinds when no record is left (no record is then current
   until the next load).
   KIVSDK_E_BADREADARG: handle -1 or nFrame < 0. KIVSDK_E_INVALIDARG: a continuation buffer that
   is null or smaller than 64 + wExtSize bytes (nothing written, the cursor stays), a negative
   lBufferSize or an nFrame beyond the index at a load. KIVSDK_E_BADRECORD: the record's header
   and extension run past the bytes loaded. KIVSDK_E_NOHANDLE; at a load KIVSDK_E_IO and the
   other file codes, the cursor staying as it was. */
KIVSDK_API int32_t KIVSDK_CALL KivSDK_ReadDataInfo(int64_t hFile, int32_t nFrame, void* pBuffer, int32_t lBufferSize);

/* nFlag 0: copies the current record's payload (dwDataSize bytes, sized by the host from the
   header it holds) into pBuffer and steps to the next record. KIVSDK_E_FAIL: pBuffer null,
   handle -1, or any nFlag other than 0 (nothing is copied). KIVSDK_E_ENDOFFRAME: no record is
   left, or no frame was loaded since the last KivSDK_ReadDataSize or the end of the last walk.
   KIVSDK_E_BADRECORD: the record's header size is not 64, its extension or payload runs past
   the bytes loaded, or its header was not yet brought to the host (a second KivSDK_ReadData
   without a KivSDK_ReadDataInfo in between).
   KIVSDK_E_NOHANDLE. On any failure the cursor does not move. */
KIVSDK_API int32_t KIVSDK_CALL KivSDK_ReadData(int64_t hFile, void* pBuffer, int32_t nFlag);

/* Copies stream 0's format block. On entry *plSize is the capacity of pBuffer in bytes. A
   block that fits is copied and *plSize becomes its size (0 when the stream has none). A
   block larger than the capacity is not copied: the call answers KIVSDK_E_INVALIDARG and
   sets *plSize to the block's size, so the host can retry with a larger buffer.
   KIVSDK_E_INVALIDARG also for handle -1 or a null pointer (there is no size-only query).
   KIVSDK_E_BADFILE: the stored block is larger than INT32_MAX bytes or runs past the end of
   the file (nothing written). KIVSDK_E_NOHANDLE, KIVSDK_E_IO. */
KIVSDK_API int32_t KIVSDK_CALL KivSDK_GetFormat(int64_t hFile, void* pBuffer, int32_t* plSize);

/* Stores the recording's start and end time values as stored (no unit; 0 when never set).
   KIVSDK_E_INVALIDARG: handle -1 or a null pointer (nothing written). KIVSDK_E_NOHANDLE. */
KIVSDK_API int32_t KIVSDK_CALL KivSDK_GetFileTime(int64_t hFile, uint32_t* pdwStartTime, uint32_t* pdwEndTime);

/* Analyses the whole recording at pszPath into *pInfo (written only on success).
   KIVSDK_E_NOTOPEN: the recording cannot be opened. KIVSDK_E_IO: no H.264 parser could be
   created, the analysis ran out of memory, or the recording's headers would make the header
   copies outgrow a small multiple of the file's size (nothing reaches the host). The
   analysis's memory stays within a small multiple of the file's size for every input. */
KIVSDK_API int32_t KIVSDK_CALL KivSDK_GetVidInfoDetail(const char* pszPath, VID_INFO_DETAIL* pInfo);

/* Releases the lists of *pInfo and nulls their pointers; counts stay. Safe on an all-zero record. */
KIVSDK_API int32_t KIVSDK_CALL KivSDK_FreeVidInfoDetail(VID_INFO_DETAIL* pInfo);

/* Feeds an H.264 payload (Annex B) to the handle's parser and stores a KIVSDK_FRAME_ type.
   The parser keeps state from call to call: until it has met an IDR picture (or an I slice
   with its parameter sets) every picture is KIVSDK_FRAME_NONE, and again after an end of
   sequence or stream. A null payload or a negative lPayloadSize counts as an empty payload.
   The outcome of the parse is never an error: KIVSDK_OK, or KIVSDK_E_INVALIDARG for handle -1
   or a null pnFrameType (nothing written), KIVSDK_E_NOHANDLE when the handle has no parser. */
KIVSDK_API int32_t KIVSDK_CALL KivSDK_GetFrameType(int64_t hFile, const void* pPayload, int32_t lPayloadSize,
                                                   int32_t* pnFrameType);

/* Feeds an H.264 payload to the handle's parser, then stores the picture size of the most
   recent sequence parameter set the parser holds (0 and 0 before the first one), whatever this
   payload carried. Payload and results as for KivSDK_GetFrameType; null pnWidth or pnHeight:
   KIVSDK_E_INVALIDARG. */
KIVSDK_API int32_t KIVSDK_CALL KivSDK_GetFrameResolution(int64_t hFile, const void* pPayload, int32_t lPayloadSize,
                                                         int32_t* pnWidth, int32_t* pnHeight);

#ifdef __cplusplus
}
#endif

#endif /* KIVSDK_H */
