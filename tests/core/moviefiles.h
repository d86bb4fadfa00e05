// Movies made box by box for the tests: tracks with their handler, sample
// entry and chunks (one sample each), interleaved in mdat. The same
// description without what cleaning removes gives the file cleaning must
// make, since cleaning cuts boxes and chunks out and moves the offsets.
#ifndef VANTELLE_TESTS_MOVIEFILES_H
#define VANTELLE_TESTS_MOVIEFILES_H

#include "bytes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

[[maybe_unused]] Bytes mBe32(std::uint32_t v)
{
    return Bytes{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

[[maybe_unused]] Bytes mBe64(std::uint64_t v)
{
    return mBe32(std::uint32_t(v >> 32)) + mBe32(std::uint32_t(v));
}

[[maybe_unused]] Bytes movieBox(const Bytes &type, const Bytes &payload)
{
    return mBe32(std::uint32_t(payload.size() + 8)) + type + payload;
}

[[maybe_unused]] Bytes movieFullBox(const Bytes &type, std::uint8_t version, const Bytes &payload)
{
    return movieBox(type, Bytes(1, char(version)) + Bytes(3, '\0') + payload);
}

[[maybe_unused]] const Bytes XmpUuid = hex("BE7ACFCB97A942E89C71999491E3AFAC");

struct MovieTrack {
    std::uint32_t id = 1;
    Bytes handler = "vide";
    Bytes entry = "avc1";
    std::vector<Bytes> chunks;
    std::vector<std::pair<Bytes, std::vector<std::uint32_t>>> refs; // tref entries
    Bytes extra; // boxes at the end of trak (udta, meta, uuid)
};

struct MovieFile {
    Bytes ftyp = movieBox("ftyp", "isom" + mBe32(0x200) + "isomiso2mp41");
    bool moovFirst = true;
    bool co64 = false;
    std::uint8_t timeVersion = 0; // mvhd, tkhd and mdhd: 0 with 32-bit times, 1 with 64-bit
    std::uint64_t time = 0;       // their creation and modification times
    enum class MdatSize { Plain, Large, ToEnd } mdatSize = MdatSize::Plain;
    std::vector<MovieTrack> tracks;
    Bytes moovExtra;   // boxes at the end of moov
    Bytes beforeMdat;  // top-level boxes between the first box (ftyp or moov) and mdat
    Bytes afterAll;    // top-level boxes at the end
};

// The file's bytes; chunk i of every track follows chunk i of the track
// before it in mdat.
[[maybe_unused]] Bytes movieBytes(const MovieFile &m)
{
    const auto times = [&]() {
        return m.timeVersion == 1 ? mBe64(m.time) + mBe64(m.time) : mBe32(std::uint32_t(m.time)) + mBe32(std::uint32_t(m.time));
    };
    // Where each chunk lands in mdat's data.
    std::vector<std::vector<std::uint64_t>> at(m.tracks.size());
    std::uint64_t data = 0;
    for (std::size_t i = 0;; ++i) {
        bool any = false;
        for (std::size_t t = 0; t < m.tracks.size(); ++t) {
            if (i < m.tracks[t].chunks.size()) {
                at[t].push_back(data);
                data += m.tracks[t].chunks[i].size();
                any = true;
            }
        }
        if (!any)
            break;
    }
    Bytes payload;
    for (std::size_t i = 0;; ++i) {
        bool any = false;
        for (const MovieTrack &track : m.tracks) {
            if (i < track.chunks.size()) {
                payload += track.chunks[i];
                any = true;
            }
        }
        if (!any)
            break;
    }
    const auto moovOf = [&](std::uint64_t dataAt) {
        Bytes traks;
        for (std::size_t t = 0; t < m.tracks.size(); ++t) {
            const MovieTrack &track = m.tracks[t];
            const Bytes tkhd = movieFullBox("tkhd", m.timeVersion, times() + mBe32(track.id) + Bytes(60, '\0'));
            Bytes tref;
            for (const auto &[type, ids] : track.refs) {
                Bytes list;
                for (std::uint32_t id : ids)
                    list += mBe32(id);
                tref += movieBox(type, list);
            }
            if (!track.refs.empty())
                tref = movieBox("tref", tref);
            const Bytes mdhd = movieFullBox("mdhd", m.timeVersion, times() + mBe32(1000) + mBe32(1000) + Bytes(4, '\0'));
            const Bytes hdlr = movieFullBox("hdlr", 0, mBe32(0) + track.handler + Bytes(12, '\0') + Bytes(1, '\0'));
            const Bytes stsd = movieFullBox("stsd", 0, mBe32(1) + movieBox(track.entry, Bytes(8, '\0')));
            const Bytes stsc = movieFullBox("stsc", 0, mBe32(1) + mBe32(1) + mBe32(1) + mBe32(1));
            Bytes sizes, offsets;
            for (std::size_t i = 0; i < track.chunks.size(); ++i) {
                sizes += mBe32(std::uint32_t(track.chunks[i].size()));
                offsets += m.co64 ? mBe64(dataAt + at[t][i]) : mBe32(std::uint32_t(dataAt + at[t][i]));
            }
            const Bytes stsz = movieFullBox("stsz", 0, mBe32(0) + mBe32(std::uint32_t(track.chunks.size())) + sizes);
            const Bytes stco = movieFullBox(m.co64 ? "co64" : "stco", 0, mBe32(std::uint32_t(track.chunks.size())) + offsets);
            const Bytes dinf = movieBox("dinf", movieFullBox("dref", 0, mBe32(1) + movieFullBox("url ", 0, Bytes()).replace(11, 1, 1, '\1')));
            const Bytes stbl = movieBox("stbl", stsd + movieFullBox("stts", 0, mBe32(0)) + stsc + stsz + stco);
            const Bytes minf = movieBox("minf", dinf + stbl);
            traks += movieBox("trak", tkhd + tref + movieBox("mdia", mdhd + hdlr + minf) + track.extra);
        }
        const Bytes mvhd = movieFullBox("mvhd", m.timeVersion, times() + mBe32(1000) + mBe32(1000) + Bytes(80, '\0'));
        return movieBox("moov", mvhd + traks + m.moovExtra);
    };
    const std::uint64_t mdatHeader = m.mdatSize == MovieFile::MdatSize::Large ? 16 : 8;
    Bytes mdat;
    if (m.mdatSize == MovieFile::MdatSize::Large)
        mdat = mBe32(1) + "mdat" + mBe64(payload.size() + 16) + payload;
    else if (m.mdatSize == MovieFile::MdatSize::ToEnd)
        mdat = mBe32(0) + "mdat" + payload;
    else
        mdat = mBe32(std::uint32_t(payload.size() + 8)) + "mdat" + payload;
    if (m.moovFirst) {
        const std::uint64_t moovSize = moovOf(0).size();
        const std::uint64_t dataAt = m.ftyp.size() + moovSize + m.beforeMdat.size() + mdatHeader;
        return m.ftyp + moovOf(dataAt) + m.beforeMdat + mdat + m.afterAll;
    }
    const std::uint64_t dataAt = m.ftyp.size() + m.beforeMdat.size() + mdatHeader;
    return m.ftyp + m.beforeMdat + mdat + moovOf(dataAt) + m.afterAll;
}

} // namespace

#endif
