#include "ToolFiles.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace zrtool {

std::string TemporaryNameFor(const std::string& target)
{
    return target + ".part" + std::to_string(::getpid());
}

bool CommitFile(const std::string& temporary, const std::string& target, std::string& error)
{
    if (std::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    error = "cannot rename '" + temporary + "' to '" + target + "': " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
}

bool WriteTextFile(const std::string& path, const std::vector<std::string>& lines, std::string& error)
{
    const std::string temporary = TemporaryNameFor(path);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines)
            out << line << "\r\n";
        out.flush();
        if (!out) {
            error = "cannot write '" + temporary + "'";
            out.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    return CommitFile(temporary, path, error);
}

std::string WorldNumber(double value)
{
    if (!std::isfinite(value))
        return "0";
    char buf[64];
    // Round once to 15 significant digits, then print that value in fixed form.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const double rounded = std::strtod(std::string(buf, r.ptr).c_str(), nullptr);
    if (rounded == 0)
        return "0";
    const int exponent = int(std::floor(std::log10(std::fabs(rounded))));
    const int decimals = std::max(0, 14 - exponent);
    r = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
    std::string text(buf, r.ptr);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

std::string WithExtension(const std::string& path, const std::string& extension)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + "." + extension;
    return path.substr(0, dot + 1) + extension;
}

} // namespace zrtool
