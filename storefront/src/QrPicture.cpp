/*
 * Builds an SVG picture laid out like a 29-module QR code from any string. The three corner finder
 * patterns and the row-6 and column-6 timing lines are drawn fixed. Every other module is one bit
 * taken from SHA-256 hashes of the data. The same data always gives the same picture, and the data
 * itself goes escaped into the SVG title.
 */
#include "QrPicture.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <array>

namespace {

constexpr int modules = 29;
// Blank modules around the code on each side; 29 + 2·2 gives the 33-unit view box.
constexpr int quiet = 2;

std::string xmlEscaped(const std::string& text)
{
    std::string result;
    for (char c : text) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        case '\'':
            result += "&apos;";
            break;
        default:
            // Control bytes are not allowed in XML text at all.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n')
                result += c;
        }
    }
    return result;
}

bool inFinder(int row, int column, int top, int left)
{
    // Covers the finder's 7×7 square plus a one-module separator ring around it, so rows top-1 to
    // top+7. For the corner at 0,0 the ring's row and column -1 lie outside the grid and are never
    // visited.
    return row >= top - 1 && row <= top + 7 && column >= left - 1 && column <= left + 7;
}

bool finderDark(int row, int column, int top, int left)
{
    const int r = row - top;
    const int c = column - left;
    if (r < 0 || r > 6 || c < 0 || c > 6)
        return false; // the separator ring
    // The outer ring and the 3×3 core are dark, and the ring between them is light.
    const bool ring = r == 0 || r == 6 || c == 0 || c == 6;
    const bool core = r >= 2 && r <= 4 && c >= 2 && c <= 4;
    return ring || core;
}

} // namespace

std::string QrPicture::svg(const std::string& data)
{
    std::array<std::array<bool, modules>, modules> dark{};
    QByteArray bits;
    // The grid needs 29·29/8+1 = 106 bytes. Each block hashes the data followed by the block
    // number and adds 32 bytes, so four blocks (128 bytes) are made.
    for (int block = 0; bits.size() < modules * modules / 8 + 1; ++block) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(QByteArray::fromStdString(data));
        hash.addData(QByteArray::number(block));
        bits += hash.result();
    }
    const std::array<std::pair<int, int>, 3> finders{{{0, 0}, {0, modules - 7}, {modules - 7, 0}}};
    for (int row = 0; row < modules; ++row) {
        for (int column = 0; column < modules; ++column) {
            bool isFinder = false;
            for (const auto& [top, left] : finders) {
                if (inFinder(row, column, top, left)) {
                    isFinder = true;
                    dark[row][column] = finderDark(row, column, top, left);
                }
            }
            if (isFinder)
                continue;
            // Timing lines alternate dark and light, dark where row+column is even.
            if (row == 6 || column == 6) {
                dark[row][column] = (row + column) % 2 == 0;
                continue;
            }
            // Module bits are taken from the row-major index, low bit first: column 10 of row 1 is
            // bit 39, which is bit 7 of byte 4.
            const int bit = row * modules + column;
            dark[row][column] = (static_cast<unsigned char>(bits[bit / 8]) >> (bit % 8)) & 1;
        }
    }

    const int size = modules + 2 * quiet;
    std::string path;
    for (int row = 0; row < modules; ++row) {
        for (int column = 0; column < modules; ++column) {
            if (dark[row][column])
                path += "M" + std::to_string(column + quiet) + " " + std::to_string(row + quiet) + "h1v1h-1z";
        }
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
           std::to_string(size) + " " + std::to_string(size) + "\" width=\"" + std::to_string(size * 6) +
           "\" height=\"" + std::to_string(size * 6) + "\" shape-rendering=\"crispEdges\">\n<title>" +
           xmlEscaped(data) +
           "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n<path fill=\"#000\" d=\"" + path +
           "\"/>\n</svg>\n";
}
