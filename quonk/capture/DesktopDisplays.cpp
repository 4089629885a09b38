#include "quonk/capture/DesktopDisplays.h"

namespace DesktopDisplays {

QList<int> choose(DesktopMode mode, int count, int primary, std::optional<int> underMouse) {
    if (count <= 0)
        return {};
    const auto valid = [count](int i) { return i >= 0 && i < count; };
    const int main = valid(primary) ? primary : 0;
    switch (mode) {
    case DesktopMode::mouse:
        return {underMouse && valid(*underMouse) ? *underMouse : main};
    case DesktopMode::main:
        return {main};
    case DesktopMode::all:
        break;
    }
    if (count == 1)
        return {main};
    QList<int> all;
    for (int i = 0; i < count; ++i)
        all.append(i);
    return all;
}

} // namespace DesktopDisplays
