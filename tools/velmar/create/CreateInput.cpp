// CreateInput.cpp - the access units velmar create wraps, read in one pass.
#include "CreateInput.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/BinaryStream.h"
#include "CAccessUnitSplitter.h"
#include "output/CProgressBar.h"
#include "recovery/ErrorText.h"
#include "InputSignature.h"
#include "platform/NativePath.h"

namespace tool {

namespace {

// Feeds H.264 from a raw Annex B file, a pipe-like stream or a container to a sink, one unit at a
// time. Open must come first: it looks at the first bytes and settles the route, and Read later
// follows the container reader if there is one and the splitter otherwise. Count is a separate
// pass over a raw file that makes UnitCount exact before Read starts. Failures travel back as a
// Status, and a failure from the sink ends the reading.
constexpr std::size_t kChunkSize = 1u << 20;
constexpr std::size_t kHeadSize = 4096;  // enough for three transport packets of 192 bytes

// A container's packet: a 4-byte length and a NAL unit's header byte at the least (MP4 and
// Matroska; an MPEG-TS packet takes 188).
constexpr std::uint64_t kMinPacketBytes = 5;

Failure NoStartCode() { return Fail(FailureKind::kNotH264, "not an H.264 Annex B stream (no start code found)"); }

}  // namespace

CCreateInput::CCreateInput(AnnexBLimits limits) : m_limits(limits) {}

// Called after each push, so a start code found anywhere in the bytes already pushed counts, even
// one past the window. Only the unit still open is measured, which stops input without further
// boundaries from being buffered whole.
Status CCreateInput::BeyondLimits(const CAccessUnitSplitter& splitter, std::uint64_t ullRead) const {
    if (splitter.NalUnitCount() == 0 && ullRead > m_limits.ullStartCodeWindow)
        return Fail(FailureKind::kNotH264, "not an H.264 Annex B stream (no start code in its first " +
                                               std::to_string(m_limits.ullStartCodeWindow) + " bytes)");
    if (splitter.PendingBytes() > m_limits.ullMaxUnitBytes)
        return Fail(FailureKind::kLimit, "an access unit of more than " + std::to_string(m_limits.ullMaxUnitBytes) +
                                             " bytes, more than one frame of a recording can hold");
    return {};
}

CCreateInput::~CCreateInput() {
    // Standard input is borrowed, so m_bOwnStream stays false for it and it is left open.
    if (m_pStream && m_bOwnStream) std::fclose(m_pStream);
}

Status CCreateInput::Open(const std::string& strPath) {
    m_strPath = strPath;
    std::error_code ec;
    const auto status = std::filesystem::status(PathFromName(strPath), ec);
    // Directories and missing paths fall through to DescribeUnreadableFile below, which supplies
    // the error text.
    if (strPath == "-" || (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
                           !std::filesystem::is_directory(status))) {
        // Read once, from its start: standard input, a pipe, a FIFO or a device.
        m_kind = InputKind::kAnnexBStream;
        if (strPath == "-") {
            m_pStream = stdin;
            // Text mode on some platforms translates line ends, which would alter the payload
            // bytes.
            SetBinaryMode(stdin);
        } else {
            m_pStream = std::fopen(strPath.c_str(), "rb");
            m_bOwnStream = m_pStream != nullptr;
            if (!m_pStream)
                return Fail(FailureKind::kInput, DescribeUnreadableFile(strPath).value_or("cannot be opened for reading"));
        }
        m_head.resize(kHeadSize);
        // The bytes read for the signature cannot be read again from a pipe, so they stay in
        // m_head and ReadAnnexB pushes them first. Input shorter than kHeadSize shrinks the buffer
        // to what arrived.
        m_head.resize(std::fread(m_head.data(), 1, m_head.size(), m_pStream));
        if (auto strKind = ContainerSignature(m_head))
            return Fail(FailureKind::kInput,
                        *strKind + ", not an H.264 Annex B stream: a container is read from a file, not from a pipe");
        return {};
    }
    if (auto strCause = DescribeUnreadableFile(strPath)) return Fail(FailureKind::kInput, *strCause);
    m_byteSize = std::filesystem::file_size(PathFromName(strPath), ec);
    std::vector<std::uint8_t> head(kHeadSize);
    {
        std::ifstream in(strPath, std::ios::binary);
        in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(in.gcount()));
    }
    const std::optional<std::string> strKind = ContainerSignature(head);
    // No container signature means the file is taken as raw Annex B; whether it holds a start code
    // shows only in Count or Read.
    if (!strKind) return {};
    if (auto unavailable = MediaLibrariesUnavailable("reading containers"))
        return Fail(FailureKind::kUnavailable, *strKind + ", not an H.264 Annex B stream (" + *unavailable + ")");
    std::string strError;
    m_pContainer = OpenContainerReader(strPath, strError);
    if (!m_pContainer) return Fail(FailureKind::kInput, *strKind + ": " + strError);
    m_kind = InputKind::kContainer;
    return {};
}

// Runs the same splitter as ReadAnnexB with a sink that drops the units, so the count matches what
// Read delivers. It opens the path afresh and leaves nothing consumed for Read.
Status CCreateInput::Count() {
    CAccessUnitSplitter counter([](std::span<const std::uint8_t>) {});
    std::ifstream in(m_strPath, std::ios::binary);
    std::vector<std::uint8_t> chunk(kChunkSize);
    std::uint64_t ullRead = 0;
    while (in) {
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        // The last, short read sets eof and fail yet still delivers bytes, so gcount decides. A
        // file of 1,500,000 bytes gives 1,048,576, then 451,424, and the loop ends at its
        // condition.
        const auto ulGot = static_cast<std::size_t>(in.gcount());
        if (ulGot == 0) break;
        counter.Push(std::span<const std::uint8_t>(chunk.data(), ulGot));
        ullRead += ulGot;
        if (Status status = BeyondLimits(counter, ullRead); !status) return status;
    }
    // Leaving the loop without eof means the file did not open or a read broke off; a partial
    // count is not kept.
    if (!in.eof() || in.bad()) return Fail(FailureKind::kInput, "reading the input failed");
    counter.Finish();
    if (counter.NalUnitCount() == 0) return NoStartCode();
    m_counted = counter.AccessUnitCount();
    return {};
}

std::optional<std::uint64_t> CCreateInput::UnitCount() const {
    if (m_counted) return m_counted;
    if (!m_pContainer) return std::nullopt;
    // The container's own figure (its sample tables may claim anything) only as far as its
    // bytes can hold packets: no H.264 packet takes fewer than kMinPacketBytes of them.
    const std::optional<std::uint64_t> hint = m_pContainer->PacketCountHint();
    if (!hint || !m_byteSize) return hint;
    // With 1,000 bytes and a claimed 5,000 packets this gives 1000 / 5 = 200; a claim of 150
    // stands.
    return std::min(*hint, *m_byteSize / kMinPacketBytes);
}

std::optional<PictureRate> CCreateInput::SourceRate() const {
    if (!m_pContainer) return std::nullopt;
    const auto rate = m_pContainer->PictureRate();
    if (!rate) return std::nullopt;
    // The pair is passed on as text, so 30000 and 1001 are parsed as "30000/1001".
    return ParsePictureRate(std::to_string(rate->first) + "/" + std::to_string(rate->second));
}

std::string CCreateInput::SourceRateNote() const { return m_pContainer ? m_pContainer->PictureRateNote() : ""; }

std::optional<std::int64_t> CCreateInput::CreationMs() const {
    return m_pContainer ? m_pContainer->CreationMs() : std::nullopt;
}

// Progress here advances in bytes, while Read counts packets for a container, so the bar's total
// has to be in the matching unit.
Status CCreateInput::ReadAnnexB(const UnitSink& sink, CProgressBar* pProgress) {
    Status status;
    CAccessUnitSplitter splitter([&](std::span<const std::uint8_t> unit) {
        // One push can complete several units and the splitter cannot be stopped midway, so after
        // the first failure the remaining units are dropped and that failure is kept. Raw Annex B
        // has no timestamps, hence the empty time.
        if (status) status = sink(unit, std::nullopt);
    });
    std::uint64_t ullRead = 0;
    const auto push = [&](std::span<const std::uint8_t> bytes) {
        splitter.Push(bytes);
        ullRead += bytes.size();
        if (pProgress) pProgress->Update(ullRead);
        // Guarded so that a limit check that passes does not overwrite a failure from the sink.
        if (status) status = BeyondLimits(splitter, ullRead);
    };
    std::vector<std::uint8_t> chunk(kChunkSize);
    if (m_kind == InputKind::kAnnexBStream) {
        push(m_head);
        for (std::size_t ulGot; status && (ulGot = std::fread(chunk.data(), 1, chunk.size(), m_pStream)) > 0;)
            push(std::span<const std::uint8_t>(chunk.data(), ulGot));
        if (std::ferror(m_pStream)) return Fail(FailureKind::kInput, "reading the input failed");
    } else {
        std::ifstream in(m_strPath, std::ios::binary);
        while (in && status) {
            in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
            const auto ulGot = static_cast<std::size_t>(in.gcount());
            if (ulGot == 0) break;
            push(std::span<const std::uint8_t>(chunk.data(), ulGot));
        }
        if (in.bad()) return Fail(FailureKind::kInput, "reading the input failed");
    }
    if (!status) return status;
    splitter.Finish();
    // Finish hands the last unit to the sink, which may fail only now.
    if (!status) return status;
    // Input without a start code has already reached the sink as a single unit from Finish, so the
    // caller must go by the returned status.
    if (splitter.NalUnitCount() == 0) return NoStartCode();
    return {};
}

Status CCreateInput::Read(const UnitSink& sink, CProgressBar* pProgress) {
    if (!m_pContainer) return ReadAnnexB(sink, pProgress);
    ContainerPacket packet;
    std::string strError;
    std::uint64_t ullPackets = 0;
    while (m_pContainer->Next(packet, strError)) {
        if (Status status = sink(packet.annexB, packet.timeMs); !status) return status;
        if (pProgress) pProgress->Update(++ullPackets);
    }
    // Next returns false both at the end and on an error; only a filled strError tells them apart.
    if (!strError.empty()) return Fail(FailureKind::kInput, strError);
    if (ullPackets == 0) return Fail(FailureKind::kNotH264, "the container holds no H.264 packet");
    return {};
}

}  // namespace tool
