/*
 * kivsdk.h - the C interface of the Velmar recording SDK.
 *
 * Conventions
 * - Every function is exported under its plain name with the standard-call convention
 *   (KIVSDK_CALL) and returns a signed 32-bit result: KIVSDK_OK (0) or a negative
 *   KIVSDK_E_ code. KivSDK_OpenFile returns a handle instead, KivSDK_GetFrameNumber a count.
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
 *   A frame whose KivSDK_ReadDataSize fails is skipped. A record's header is 64 bytes, little
 *   endian: dwHeaderSize (uint32 at byte 0, must be 64), dwDataSize (uint32 at byte 28, the
 *   payload's size) and wExtSize (uint16 at byte 61, unaligned); the payload follows the first
 *   64 + wExtSize bytes of the record.
 *   A frame of size 0 (never written) answers 0 to every KivSDK_ReadDataInfo and
 *   KIVSDK_E_ENDOFFRAME to KivSDK_ReadData: the walk of a frame ends when KivSDK_ReadData
 *   fails. A record whose header, extension or payload would run past the bytes loaded
 *   for the frame is refused with KIVSDK_E_BADRECORD.
 */
#ifndef KIVSDK_H
#define KIVSDK_H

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

typedef struct VID_RESOLUTION {
    int32_t lWidth;
    int32_t lHeight;
} VID_RESOLUTION;

/*
 * The whole-recording analysis. 60 bytes on a 32-bit build; on a 64-bit build the pointers
 * are 8 bytes wide and the fields keep their order and widths. Each list pointer is null
 * exactly when its length is 0. T = dwRecordCount, N = lFrameCount, K = dwPictureCountKinds.
 */
typedef struct VID_INFO_DETAIL {
    uint32_t dwRecordCount;            /* T: frame records walked */
    uint32_t dwTotalDataSize;          /* sum of payload sizes, modulo 2^32 */
    uint32_t dwTotalExtSize;           /* sum of extension sizes */
    int32_t lFrameCount;               /* N: frames of the recording */
    int32_t* plFrameRecordCounts;      /* N: records walked per frame */
    int32_t* plFrameDataSizes;         /* N: byte size per frame (0 when it cannot be read) */
    uint8_t** ppRecordHeaders;         /* T: copy of each record's header and extension, at least
                                          64 bytes (a record cut short is padded with zeros) */
    char** ppszRecordTexts;            /* T: joined texts of each record, zero-terminated */
    int32_t* plRecordTypes;            /* T: KIVSDK_FRAME_ type of each record's payload */
    VID_RESOLUTION* pRecordResolutions;/* T: picture size after each record */
    int32_t lAvgPicturesPerFrame;      /* usable pictures per frame, rounded */
    uint32_t dwPictureCountKinds;      /* K: distinct per-frame picture counts */
    int32_t* plPictureCounts;          /* K: the distinct counts, ascending */
    int32_t* plPictureCountFrames;     /* K: frames having each count */
    int32_t lPicturesPerSecond;        /* usable pictures per second of recorded time, rounded */
} VID_INFO_DETAIL;

#if defined(__cplusplus)
static_assert(sizeof(void*) != 4 || sizeof(VID_INFO_DETAIL) == 60, "VID_INFO_DETAIL is 60 bytes on 32-bit");
static_assert(sizeof(VID_RESOLUTION) == 8, "VID_RESOLUTION is 8 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(void*) != 4 || sizeof(VID_INFO_DETAIL) == 60, "VID_INFO_DETAIL is 60 bytes on 32-bit");
_Static_assert(sizeof(VID_RESOLUTION) == 8, "VID_RESOLUTION is 8 bytes");
#endif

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

/* Stores the stored byte size of frame nFrame of stream 0 in *plSize and rewinds the read
   cursor. A frame at or beyond the frame count but inside the index has size 0.
   KIVSDK_E_BADREADARG: handle -1 or nFrame < 0. KIVSDK_E_INVALIDARG: plSize null (nothing
   written), or nFrame beyond the index (*plSize 0). KIVSDK_E_NOHANDLE, KIVSDK_E_IO. */
KIVSDK_API int32_t KIVSDK_CALL KivSDK_ReadDataSize(int64_t hFile, int32_t nFrame, int32_t* plSize);

/* With the cursor rewound, loads frame nFrame into pBuffer (at most lBufferSize bytes); the
   buffer must then stay untouched by the host until the frame is walked. A null pBuffer loads
   nothing and succeeds. Otherwise (nFrame and the buffer's contents do not matter) copies the
   current record's header and extension, 64 + wExtSize bytes, to the start of pBuffer, or
   answers KIVSDK_E_ENDOFFRAME and rewinds when no record is left.
   KIVSDK_E_BADREADARG: handle -1 or nFrame < 0. KIVSDK_E_INVALIDARG: a continuation buffer that
   is null or smaller than 64 + wExtSize bytes (nothing written, the cursor stays), a negative
   lBufferSize or an nFrame beyond the index at a load. KIVSDK_E_BADRECORD: the record's header
   and extension run past the bytes loaded. KIVSDK_E_NOHANDLE; at a load KIVSDK_E_IO and the
   other file codes, the cursor staying as it was. */
KIVSDK_API int32_t KIVSDK_CALL KivSDK_ReadDataInfo(int64_t hFile, int32_t nFrame, void* pBuffer, int32_t lBufferSize);

/* nFlag 0: copies the current record's payload (dwDataSize bytes, sized by the host from the
   header it holds) into pBuffer and steps to the next record. KIVSDK_E_FAIL: pBuffer null,
   handle -1, or any nFlag other than 0 (nothing is copied). KIVSDK_E_ENDOFFRAME: no record is
   left, or no frame was loaded since the last KivSDK_ReadDataSize. KIVSDK_E_BADRECORD: the
   record's header size is not 64, or its extension or payload runs past the bytes loaded.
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

/* Analyses the whole recording at pszPath into *pInfo (written only on success). */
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
