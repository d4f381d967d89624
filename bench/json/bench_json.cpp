// Parses and writes a storefront-sized product list with our JSON library and with QJsonDocument in the
// same run, and prints both times and their ratio.

#include "baselibs/Json.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The parsed array must hold exactly this many elements in both measurements; any other count
// stops the run through fail().
constexpr int productCount = 200;
constexpr int rounds = 5;

// Compact text, as a server answer or a bridge message would arrive.
std::string productListText()
{
    // Each element is an object of eleven string members; for i = 3 the id is "10003", platform
    // "4", versionNo "4", versionName "1.3.0", status "3" and rate "3%".
    std::string text = "[";
    for (int i = 0; i < productCount; ++i) {
        const std::string id = std::to_string(10000 + i);
        // The comma goes before every element but the first, so the text never ends in a trailing
        // comma.
        if (i > 0) {
            text += ',';
        }
        text += "{\"productId\":\"" + id + "\",\"productName\":\"Game " + id +
                "\",\"url\":\"http://127.0.0.1:8080/games/" + id + "/package.zip\",\"startcmd\":\"APP_PATH/run.sh\"" +
                ",\"installcmd\":\"\",\"logo\":\"http://127.0.0.1:8080/logo/" + id + ".png\",\"platform\":\"" +
                std::to_string(i % 5 + 1) + "\",\"package\":\"com.example.game" + id + "\",\"versionNo\":\"" +
                std::to_string(i % 7 + 1) + "\",\"versionName\":\"1." + std::to_string(i % 7) + ".0\",\"status\":\"" +
                std::to_string(i % 11) + "\",\"rate\":\"" + std::to_string(i % 100) + "%\"}";
    }
    text += "]";
    return text;
}

struct Times
{
    // Both start at 1e300 so the first round's sums always become the minima; parse and write are
    // minimised separately, so total() may add figures from two different rounds.
    double parse = 1e300;
    double write = 1e300;
    double total() const { return parse + write; }
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bench_json: %s\n", what);
    // Exits with 1, the same code main returns when sink stays zero.
    std::exit(1);
}

// Best of several rounds, so a busy machine disturbs the figures less.
Times measureOurs(const std::string& text, int iterations, std::size_t& sink)
{
    Times best;
    for (int round = 0; round < rounds; ++round) {
        double parse = 0;
        double write = 0;
        // Parse and write are timed apart; each iteration parses into a fresh Json::Array, and
        // that construction counts as parse time.
        for (int i = 0; i < iterations; ++i) {
            auto start = Clock::now();
            Json::Array list;
            if (!list.parse(text) || list.size() != productCount) {
                fail("our parser rejected the product list");
            }
            parse += secondsSince(start);
            start = Clock::now();
            // The size of every written text goes into sink, which main checks, so the work is
            // used and kept.
            sink += list.json().size();
            write += secondsSince(start);
        }
        best.parse = std::min(best.parse, parse);
        best.write = std::min(best.write, write);
    }
    return best;
}

Times measureQt(const QByteArray& text, int iterations, std::size_t& sink)
{
    Times best;
    for (int round = 0; round < rounds; ++round) {
        double parse = 0;
        double write = 0;
        for (int i = 0; i < iterations; ++i) {
            auto start = Clock::now();
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(text, &error);
            // A parse error and a wrong element count are both treated as rejection.
            if (error.error != QJsonParseError::NoError || document.array().size() != productCount) {
                fail("QJsonDocument rejected the product list");
            }
            parse += secondsSince(start);
            start = Clock::now();
            // QJsonDocument writes indented text here, so its output is not the same text as ours.
            sink += static_cast<std::size_t>(document.toJson(QJsonDocument::Indented).size());
            write += secondsSince(start);
        }
        best.parse = std::min(best.parse, parse);
        best.write = std::min(best.write, write);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for a non-number, and std::max raises that or a negative value to 1; without an
    // argument 200 iterations run.
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
#ifndef __OPTIMIZE__
    std::printf("warning: built without optimisation; the figures mean little\n");
#endif

    const std::string text = productListText();
    const QByteArray qtText = QByteArray::fromStdString(text);
    std::size_t sink = 0;

    const Times ours = measureOurs(text, iterations, sink);
    const Times qt = measureQt(qtText, iterations, sink);

    std::printf("product list: %d products, %zu bytes, %d iterations, best of %d rounds\n", productCount, text.size(),
                iterations, rounds);
    std::printf("%-15s %10s %10s %10s\n", "", "parse ms", "write ms", "total ms");
    std::printf("%-15s %10.1f %10.1f %10.1f\n", "Json", ours.parse * 1e3, ours.write * 1e3, ours.total() * 1e3);
    std::printf("%-15s %10.1f %10.1f %10.1f\n", "QJsonDocument", qt.parse * 1e3, qt.write * 1e3, qt.total() * 1e3);
    // A ratio above 1 means ours is slower: a parse total of 60 ms against 40 ms prints 1.50.
    std::printf("ratio parse (ours / QJsonDocument): %.2f\n", ours.parse / qt.parse);
    std::printf("ratio write (ours / QJsonDocument): %.2f\n", ours.write / qt.write);
    std::printf("ratio (ours / QJsonDocument): %.2f\n", ours.total() / qt.total());
    // A zero sink means nothing was written, so that run counts as failed.
    return sink == 0 ? 1 : 0;
}
