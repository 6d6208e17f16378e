#pragma once
#include <QString>

namespace zr {

// Opens a file or address with the program the desktop associates with it.
class Shell {
public:
    virtual ~Shell() = default;
    virtual bool open(const QString& pathOrUrl) = 0;
};

} // namespace zr
