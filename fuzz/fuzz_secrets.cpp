// libFuzzer target over planted secrets: the input chooses a place and a
// seed (tests/core/secretplanting.h), which choose the base picture, where
// the secret goes, its encoding and the bytes around it. The planted file is
// planned in memory with the default choices. Only a plant that breaks the
// structure may be refused; a plan that is made must leave no trace of the
// secret, and cleaning its output again must change nothing.
#include "planning.h"
#include "secretplanting.h"

#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 5)
        return 0;
    const std::size_t index = data[0] % secrets::places().size();
    const secrets::Place &place = secrets::places()[index];
    const std::uint32_t seed = std::uint32_t(data[1]) | std::uint32_t(data[2]) << 8 | std::uint32_t(data[3]) << 16
        | std::uint32_t(data[4]) << 24;
    const secrets::Planted planted = secrets::plant(index, seed);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(planted.bytes.data());

    const vantelle::MemorySource source(bytes, planted.bytes.size());
    vantelle::Plan plan;
    const std::error_code error = makePlan(source, vantelle::PlanChoices(), plan);
    if (error) {
        if (!place.breaksStructure)
            std::fprintf(stderr, "%s, seed %u: refused: %s\n", place.name, seed, plan.refusal.text().c_str());
        CHECK(place.breaksStructure);
        return 0;
    }
    const std::vector<std::uint8_t> out = outputOf(plan, bytes);
    if (secrets::holdsSecret(out.data(), out.size(), planted.marker))
        std::fprintf(stderr, "%s, seed %u: the secret survives\n", place.name, seed);
    CHECK(!secrets::holdsSecret(out.data(), out.size(), planted.marker));

    const vantelle::MemorySource cleaned(out.data(), out.size());
    vantelle::Plan again;
    CHECK(!makePlan(cleaned, vantelle::PlanChoices(), again));
    CHECK(outputOf(again, out.data()) == out);
    return 0;
}
