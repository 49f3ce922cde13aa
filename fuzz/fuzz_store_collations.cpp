// The seen-notice file's collations get whatever texts the file holds. They must never read out
// of bounds and must stay a consistent order: the engine compares through them on every scan.
#include "FuzzCheck.h"
#include "notices/StoreCollations.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

int Sign(int v) {
    return (v > 0) - (v < 0);
}

// What the engine needs of a collation: reflexive, antisymmetric and transitive, also for
// ties, on every order of the three texts.
template <typename Compare>
void CheckOrder(Compare compare, const std::string& a, const std::string& b, const std::string& c) {
    const std::string* t[3] = {&a, &b, &c};
    for (const std::string* x : t) {
        Check(compare(*x, *x) == 0);
        for (const std::string* y : t) {
            const int xy = Sign(compare(*x, *y));
            Check(Sign(compare(*y, *x)) == -xy);
            for (const std::string* z : t) {
                const int yz = Sign(compare(*y, *z));
                const int xz = Sign(compare(*x, *z));
                if (xy <= 0 && yz <= 0)
                    Check(xz <= 0);
                if (xy == 0 && yz == 0)
                    Check(xz == 0);
                if ((xy < 0 && yz <= 0) || (xy <= 0 && yz < 0))
                    Check(xz < 0);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // Two bytes choose where the rest splits into three texts.
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t cut1 = rest.empty() ? 0 : data[0] % (rest.size() + 1);
    const std::size_t cut2 =
        cut1 + (rest.size() - cut1 == 0 ? 0 : data[1] % (rest.size() - cut1 + 1));
    // Copies, so a read past the end of a text shows under the address sanitizer.
    const std::string a(rest.substr(0, cut1));
    const std::string b(rest.substr(cut1, cut2 - cut1));
    const std::string c(rest.substr(cut2));

    CheckOrder(SystemNoCaseCompare, a, b, c);
    // A shared non-ASCII start sends both texts down the decoding path from the first byte;
    // the order must not change with it.
    const std::string prefix = "\xC3\xA9";
    Check(Sign(SystemNoCaseCompare(prefix + a, prefix + b)) == Sign(SystemNoCaseCompare(a, b)));

    CheckOrder(Iso8601Compare, a, b, c);
    return 0;
}
