/*
 * Writes tool outputs so that they appear whole or not at all, and reads the world files that
 * place images. Output is written under a temporary name in the target's folder from
 * TemporaryNameFor, then renamed over the target by CommitFile; WriteTextFile follows that path
 * for CR LF text. WorldNumber prints coordinates in fixed notation, and WithExtension derives
 * sibling names. ReadImageWorldFile finds an image's world file from the image's extension and
 * parses its first six numbers.
 */
#include "ToolFiles.h"

#include "platform/PartNames.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrtool {

std::string TemporaryNameFor(const std::string& target)
{
    const std::size_t slash = target.find_last_of('/');
    // The temporary sits in the target's own folder so that the later rename stays on one file
    // system; a bare file name uses the current folder.
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    return folder + zr::NewPartName(folder.empty() ? std::string(".") : folder);
}

bool CommitFile(const std::string& temporary, const std::string& target, std::string& error)
{
    if (std::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    // The message is built before remove runs, so errno still describes the failed rename.
    error = "cannot rename '" + temporary + "' to '" + target + "': " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
}

bool WriteTextFile(const std::string& path, const std::vector<std::string>& lines, std::string& error)
{
    const std::string temporary = TemporaryNameFor(path);
    {
        // Binary mode keeps the CR LF endings exactly as written, and the enclosing scope closes
        // the file before the rename.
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
    // The decimals reach the 15th significant digit. For 0.3 the exponent is -1, which gives 15
    // decimals and "0.300000000000000", trimmed to "0.3"; 500000.25 gets 9 decimals and 1e20 gets
    // none.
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
    // A dot before the last slash belongs to a folder, so "a.b/c" becomes "a.b/c.jgw".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + "." + extension;
    return path.substr(0, dot + 1) + extension;
}

} // namespace zrtool

namespace zrtool {

namespace {

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string worldExtensionOf(const std::string& imageExtension)
{
    static const char* const table[][2] = {{"jpg", "jgw"}, {"tif", "tfw"}, {"gif", "gfw"}, {"png", "pgw"},
                                           {"jp2", "j2w"}, {"bmp", "bpw"}, {"sid", "sdw"}};
    const std::string lower = lowerCase(imageExtension);
    for (const auto& row : table)
        if (lower == row[0])
            return row[1];
    // An unknown image extension gives an empty name, which ReadImageWorldFile takes as no world
    // file.
    return {};
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

std::optional<WorldNumbers> ReadImageWorldFile(const std::string& image, bool& found, std::string& error)
{
    found = false;
    const std::size_t slash = image.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : image.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? image : image.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return std::nullopt;
    const std::string wext = worldExtensionOf(name.substr(dot + 1));
    if (wext.empty())
        return std::nullopt;
    const std::string wanted = name.substr(0, dot + 1) + wext;

    std::string path = folder + "/" + wanted;
    // The exact name is tried first. Only when it is missing is the folder scanned for a
    // case-insensitive match, and the first one readdir returns is used.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        path.clear();
        if (DIR* dir = ::opendir(folder.c_str())) {
            const std::string lowerWanted = lowerCase(wanted);
            while (const dirent* entry = ::readdir(dir)) {
                if (lowerCase(entry->d_name) == lowerWanted) {
                    path = folder + "/" + entry->d_name;
                    break;
                }
            }
            ::closedir(dir);
        }
        if (path.empty())
            return std::nullopt;
    }
    // From here the file exists, so a failure is reported in `error` and no longer counts as no
    // world file.
    found = true;

    // Six numbers take a few dozen bytes; nothing beyond the first 4 KiB is read.
    std::ifstream in(path, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(std::size_t(in.gcount()));
    // An empty file reaches end of file and falls through to the fewer-than-six error; only a read
    // that stops short of the end is reported as unreadable.
    if (head.empty() && !in.eof()) {
        error = "the world file '" + path + "' cannot be read";
        return std::nullopt;
    }
    // Turning CR into LF makes LF, CR LF and CR-only files split alike; the blank lines left by CR
    // LF are skipped below.
    for (char& c : head)
        if (c == '\r')
            c = '\n';
    WorldNumbers numbers{};
    std::size_t count = 0, at = 0;
    while (count < numbers.size() && at < head.size()) {
        const std::size_t end = std::min(head.find('\n', at), head.size());
        const std::string line = trimmed(head.substr(at, end - at));
        at = end + 1;
        if (line.empty())
            continue;
        double value = 0;
        const auto r = std::from_chars(line.data(), line.data() + line.size(), value);
        // After trimming, each non-blank line must be exactly one finite number, and lines after
        // the sixth number are never examined.
        if (r.ec != std::errc() || r.ptr != line.data() + line.size() || !std::isfinite(value)) {
            error = "the world file '" + path + "' holds '" + line + "' where a number belongs";
            return std::nullopt;
        }
        numbers[count++] = value;
    }
    if (count < numbers.size()) {
        error = "the world file '" + path + "' holds fewer than six numbers";
        return std::nullopt;
    }
    return numbers;
}

} // namespace zrtool
