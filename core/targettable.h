// The first origin of each target hash in a run (CleanRun): open
// addressing over two flat arrays, half full at most, about 24 bytes a
// file where a map would take twice that.
#ifndef VANTELLE_TARGETTABLE_H
#define VANTELLE_TARGETTABLE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantelle {

class TargetTable {
public:
    // The origin already holding hash, or none after storing origin for it.
    std::optional<std::uint32_t> firstOrAdd(std::uint64_t hash, std::uint32_t origin)
    {
        hash = hash ? hash : 1; // 0 marks a free slot
        if (2 * (m_count + 1) > m_keys.size())
            grow();
        for (std::size_t at = slotOf(hash);; at = (at + 1) & (m_keys.size() - 1)) {
            if (m_keys[at] == hash)
                return m_origins[at];
            if (m_keys[at] == 0) {
                m_keys[at] = hash;
                m_origins[at] = origin;
                ++m_count;
                return std::nullopt;
            }
        }
    }

private:
    std::size_t slotOf(std::uint64_t hash) const
    {
        return std::size_t((hash * 0x9E3779B97F4A7C15ull) >> 7) & (m_keys.size() - 1);
    }
    void grow()
    {
        std::vector<std::uint64_t> keys(std::max<std::size_t>(1024, 2 * m_keys.size()), 0);
        std::vector<std::uint32_t> origins(keys.size(), 0);
        keys.swap(m_keys);
        origins.swap(m_origins);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!keys[i])
                continue;
            std::size_t at = slotOf(keys[i]);
            while (m_keys[at])
                at = (at + 1) & (m_keys.size() - 1);
            m_keys[at] = keys[i];
            m_origins[at] = origins[i];
        }
    }

    std::vector<std::uint64_t> m_keys;
    std::vector<std::uint32_t> m_origins;
    std::size_t m_count = 0;
};

} // namespace vantelle

#endif
