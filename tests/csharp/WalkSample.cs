// WalkSample.cs - a .NET host through the P/Invoke declarations of docs/windows.md (KivSdk.cs,
// taken from the document by the build): walks every frame record of a recording with an
// unmanaged frame buffer, classifies each payload, analyses the recording, reads the lists of
// the analysis through Marshal, and compares what it saw with the numbers given.
//
//   mono WalkSample.exe RECORDING FRAMES RECORDS KEYS WIDTH HEIGHT PAYLOAD_BYTES PICTURES_PER_SECOND
using System;
using System.Runtime.InteropServices;

public static class WalkSample {
    static int s_nFailures = 0;

    static void Check(bool bHolds, string strWhat, long llValue) {
        if (bHolds) return;
        ++s_nFailures;
        Console.WriteLine("FAILED: " + strWhat + " (" + llValue + ")");
    }

    public static int Main(string[] args) {
        if (args.Length != 8) {
            Console.WriteLine("usage: WalkSample.exe RECORDING FRAMES RECORDS KEYS WIDTH HEIGHT PAYLOAD_BYTES PICTURES_PER_SECOND");
            return 2;
        }
        string strPath = args[0];
        long[] expected = new long[7];
        for (int n = 0; n < 7; ++n) expected[n] = long.Parse(args[n + 1]);

        Check(Marshal.SizeOf(typeof(VID_INFO_DETAIL)) == (IntPtr.Size == 8 ? 96 : 60), "the record's size",
              Marshal.SizeOf(typeof(VID_INFO_DETAIL)));
        Check(KivSdk.KivSDK_OpenFile(strPath + ".missing") == KivSdk.KIVSDK_INVALID_HANDLE, "a missing file", 0);

        long hFile = KivSdk.KivSDK_OpenFile(strPath);
        Check(hFile != KivSdk.KIVSDK_INVALID_HANDLE, "KivSDK_OpenFile", hFile);
        if (hFile == KivSdk.KIVSDK_INVALID_HANDLE) return 1;
        int nFrames = KivSdk.KivSDK_GetFrameNumber(hFile);
        long llRecords = 0, llKeys = 0, llPayloadBytes = 0;
        int nWidth = 0, nHeight = 0;
        for (int nFrame = 0; nFrame < nFrames; ++nFrame) {
            int lSize;
            int nResult = KivSdk.KivSDK_ReadDataSize(hFile, nFrame, out lSize);
            Check(nResult == KivSdk.KIVSDK_OK, "KivSDK_ReadDataSize", nResult);
            if (nResult != KivSdk.KIVSDK_OK || lSize == 0) continue;
            IntPtr pFrame = Marshal.AllocHGlobal(lSize);
            try {
                nResult = KivSdk.KivSDK_ReadDataInfo(hFile, nFrame, pFrame, lSize);
                while (nResult == KivSdk.KIVSDK_OK) {
                    Check(Marshal.ReadInt32(pFrame, 0) == KivSdk.KIVSDK_RECORD_HEADER_SIZE, "dwHeaderSize", 0);
                    var payload = new byte[Marshal.ReadInt32(pFrame, KivSdk.DataSizeOffset)];
                    nResult = KivSdk.KivSDK_ReadData(hFile, payload, 0);
                    if (nResult != KivSdk.KIVSDK_OK) break;
                    int nType;
                    Check(KivSdk.KivSDK_GetFrameType(hFile, payload, payload.Length, out nType) == KivSdk.KIVSDK_OK,
                          "KivSDK_GetFrameType", 0);
                    Check(KivSdk.KivSDK_GetFrameResolution(hFile, payload, payload.Length, out nWidth, out nHeight) ==
                              KivSdk.KIVSDK_OK, "KivSDK_GetFrameResolution", 0);
                    if (nType == KivSdk.KIVSDK_FRAME_KEY) ++llKeys;
                    llPayloadBytes += payload.Length;
                    ++llRecords;
                    nResult = KivSdk.KivSDK_ReadDataInfo(hFile, nFrame, pFrame, lSize);
                }
                Check(nResult == KivSdk.KIVSDK_E_ENDOFFRAME, "the walk of a frame ends at its end", nResult);
            } finally {
                Marshal.FreeHGlobal(pFrame);
            }
        }
        byte[] format = new byte[256];
        int lFormatSize = format.Length;
        Check(KivSdk.KivSDK_GetFormat(hFile, format, ref lFormatSize) == KivSdk.KIVSDK_OK, "KivSDK_GetFormat", lFormatSize);
        uint dwStart, dwEnd;
        Check(KivSdk.KivSDK_GetFileTime(hFile, out dwStart, out dwEnd) == KivSdk.KIVSDK_OK && dwStart <= dwEnd,
              "KivSDK_GetFileTime", dwStart);
        Check(KivSdk.KivSDK_CloseFile(hFile) == KivSdk.KIVSDK_OK, "KivSDK_CloseFile", 0);
        Check(nFrames == expected[0], "frames", nFrames);
        Check(llRecords == expected[1], "records", llRecords);
        Check(llKeys == expected[2], "key frames", llKeys);
        Check(nWidth == expected[3] && nHeight == expected[4], "picture width", nWidth);
        Check(llPayloadBytes == expected[5], "payload bytes", llPayloadBytes);

        VID_INFO_DETAIL info;
        int nAnalysis = KivSdk.KivSDK_GetVidInfoDetail(strPath, out info);
        Check(nAnalysis == KivSdk.KIVSDK_OK, "KivSDK_GetVidInfoDetail", nAnalysis);
        if (nAnalysis != KivSdk.KIVSDK_OK) return 1;
        int nRecords = (int)info.dwRecordCount;
        Check(nRecords == expected[1], "dwRecordCount", nRecords);
        Check(info.lFrameCount == expected[0], "lFrameCount", info.lFrameCount);
        Check(info.dwTotalDataSize == expected[5], "dwTotalDataSize", info.dwTotalDataSize);
        int nAnalysedKeys = 0;
        foreach (int nType in KivSdk.Ints(info.plRecordTypes, nRecords)) if (nType == KivSdk.KIVSDK_FRAME_KEY) ++nAnalysedKeys;
        Check(nAnalysedKeys == expected[2], "plRecordTypes' key frames", nAnalysedKeys);
        long llPerFrame = 0;
        foreach (int nCount in KivSdk.Ints(info.plFrameRecordCounts, info.lFrameCount)) llPerFrame += nCount;
        Check(llPerFrame == expected[1], "plFrameRecordCounts' sum", llPerFrame);
        if (nRecords > 0) {
            VID_RESOLUTION last = KivSdk.Resolution(info, nRecords - 1);
            Check(last.lWidth == expected[3] && last.lHeight == expected[4], "the last resolution", last.lWidth);
            Check(!string.IsNullOrEmpty(KivSdk.Text(info, 0)), "the first record's text", 0);
        }
        Check(info.lPicturesPerSecond == expected[6], "lPicturesPerSecond", info.lPicturesPerSecond);
        Check(KivSdk.KivSDK_FreeVidInfoDetail(ref info) == KivSdk.KIVSDK_OK, "KivSDK_FreeVidInfoDetail", 0);
        Check(info.plRecordTypes == IntPtr.Zero && info.ppszRecordTexts == IntPtr.Zero, "the lists are released", 0);

        Console.WriteLine(s_nFailures == 0 ? "csharp host: walked and analysed" : "csharp host: failed");
        return s_nFailures == 0 ? 0 : 1;
    }
}
