// MakeHostRecording.cpp - writes the recording that the C host walks in the tests.
//
//   c_host_make_recording <path>
//
// Five frames of two records each. The first record of frame 0 carries the parameter sets of
// a 320 x 240 picture and an IDR slice, the first record of frame 3 another IDR slice, every
// other record a P slice; every second record has a text extension. Stream 0 has a 10-byte
// format block and the time range is 100..200. So the host must see: frames=5 records=10
// keys=2 size=320x240.
#include <cstdio>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "H264Writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <path>\n", argv[0]);
        return 2;
    }
    fixtures::CRecordingBuilder builder;
    builder.dwStartTime = 100;
    builder.dwEndTime = 200;
    builder.SetFormat(0, fixtures::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    for (std::uint32_t f = 0; f < 5; ++f) {
        std::vector<fixtures::FrameRecord> records(2);
        for (std::size_t r = 0; r < records.size(); ++r) {
            fixtures::FrameRecord& record = records[r];
            record.lTimeSec = static_cast<std::int32_t>(100 + f);
            if (r == 1) record.extArea = fixtures::TextBlock({"frame " + std::to_string(f)});
            record.payload = h264test::PSlice();
        }
        if (f == 0)
            records[0].payload = h264test::Concat(
                {h264test::PictureSps(20, 15), h264test::PicturePps(), h264test::IdrSlice()});
        if (f == 3) records[0].payload = h264test::IdrSlice();
        builder.SetFrame(0, f, fixtures::EncodeRecords(records));
    }
    fixtures::WriteFile(argv[1], builder.Build());
    return fixtures::ReadFile(argv[1]).empty() ? 1 : 0;
}
