/*
 * Tests the Json library: parsing from strings and streams, writing in its tab-indented,
 * key-sorted layout, building values with <<, deep copies, and the check reporter that failed gets
 * and builder steps call. init installs recordCheck so each test can inspect s_reported, and
 * cleanup restores the default reporter; most tests require s_reported to stay empty. The
 * table-driven tests pair each input with the expected flattened output, the written text, or the
 * list of reported expressions.
 */
#include "baselibs/Json.h"

#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <streambuf>
#include <vector>

using Action = std::function<void()>;
// Registering the types lets Json::Value and Action serve as QTest data columns.
Q_DECLARE_METATYPE(Json::Value)
Q_DECLARE_METATYPE(Action)

namespace {

// The written text with its layout characters removed, as the settings file is stored.
QByteArray flat(const std::string& json)
{
    QByteArray text;
    // Only newlines and tabs are removed, so the spaces the writer puts before closing brackets
    // stay. "{\n\t\"a\":1 \n} \n" flattens to {"a":1 } .
    for (const char c : json) {
        if (c != '\n' && c != '\t') {
            text += c;
        }
    }
    return text;
}

QByteArray bytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

QByteArray repeated(const QByteArray& part, int count)
{
    return part.repeated(count);
}

// One call to the check reporter: the file, the line, and the text of the failed check.
struct ReportedCheck
{
    std::string file;
    int line;
    std::string expression;
};

// A global because the reporter is a plain function pointer with no context; init clears it before
// each test.
std::vector<ReportedCheck> s_reported;

void recordCheck(const char* file, int line, const char* expression)
{
    s_reported.push_back({file, line, expression});
}

// A stream buffer that fails while being read.
class ThrowingBuffer : public std::streambuf
{
protected:
    // The stream calls underflow when it needs characters, so the very first read throws, which
    // shows parse catching exceptions raised by the stream.
    int_type underflow() override { throw std::runtime_error("device gone"); }
};

} // namespace

class TestJson : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void parse_data();
    void parse();
    void parseLeavesTextAfterClosingBrace();
    void parseSurvivesThrowingStream();
    void parseReplacesPreviousContent();

    void write_data();
    void write();
    void escapeIsPublic();
    void rewriteIsStable_data();
    void rewriteIsStable();
    void settingsRoundTrip();

    void builder();
    void copiesAreDeep();
    void assignFromOwnElement();

    void failedCheckIsReported_data();
    void failedCheckIsReported();
    void defaultReporterWritesDebugLine();
    void failedGetDefaultsAreFresh();
};

void TestJson::init()
{
    // Cleared before the reporter is installed, so each test starts with no records.
    s_reported.clear();
    Json::setCheckReporter(&recordCheck);
}

void TestJson::cleanup()
{
    // A null reporter brings back the default, which defaultReporterWritesDebugLine shows writing
    // a debug line.
    Json::setCheckReporter(nullptr);
}

void TestJson::parse_data()
{
    QTest::addColumn<bool>("array");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    // What the container holds afterwards, written and flattened; members read before a failure stay.
    QTest::addColumn<QByteArray>("content");

    // "{} " is an empty object as written ("{\n} \n") after flattening. Rows that fail before
    // reading any member expect it, because the parse cleared the prefilled content.
    const QByteArray empty = "{} ";
    QTest::newRow("empty braces") << false << QByteArray("{}") << true << empty;
    QTest::newRow("empty braces with blanks") << false << QByteArray(" {\r\n\t } ") << true << empty;
    QTest::newRow("lone opening brace") << false << QByteArray("{") << false << empty;
    QTest::newRow("empty text") << false << QByteArray("") << false << empty;
    QTest::newRow("blanks only") << false << QByteArray(" \n ") << false << empty;
    QTest::newRow("array where object expected") << false << QByteArray("[1]") << false << empty;
    QTest::newRow("member") << false << QByteArray(R"({"a":1})") << true << QByteArray(R"({"a":1 } )");
    // A trailing comma is accepted, but a key with a colon and no value before the closing brace
    // is dropped. Compare "empty value before comma" below, where the value becomes null.
    QTest::newRow("trailing comma") << false << QByteArray(R"({"a":1,})") << true << QByteArray(R"({"a":1 } )");
    QTest::newRow("key with colon and no value") << false << QByteArray(R"({"a":})") << true << empty;
    QTest::newRow("second key without value")
        << false << QByteArray(R"({"a":1, "b": })") << true << QByteArray(R"({"a":1 } )");
    QTest::newRow("duplicate key keeps later")
        << false << QByteArray(R"({"a":1,"a":2})") << true << QByteArray(R"({"a":2 } )");
    QTest::newRow("empty value before comma")
        << false << QByteArray(R"({"a":,"b":1})") << true << QByteArray(R"({"a":null,"b":1 } )");
    // Keys are sorted by byte value: 'B' (0x42) < 'a' < "ab" < 'b' < 'é' (0xC3 0xA9).
    QTest::newRow("keys in byte order") << false << QByteArray(R"({"b":1,"a":2,"B":3,"é":4,"ab":5})") << true
                                        << QByteArray(R"({"B":3,"a":2,"ab":5,"b":1,"é":4 } )");
    QTest::newRow("comment before value")
        << false << QByteArray("{\"a\": // the count\n 1}") << true << QByteArray(R"({"a":1 } )");
    QTest::newRow("comments before punctuation")
        << false << QByteArray("// head\n{ // open\n\"a\" // key\r: 1 // value\n, // next\n\"b\":2 // last\n}") << true
        << QByteArray(R"({"a":1,"b":2 } )");
    // The comment runs to the end of the text and hides the closing brace, so the parse fails; a:1
    // was already stored and stays.
    QTest::newRow("comment hides closing brace")
        << false << QByteArray(R"({"a":1 // })") << false << QByteArray(R"({"a":1 } )");
    QTest::newRow("single slash") << false << QByteArray(R"({"a":/1})") << false << empty;
    QTest::newRow("single quotes") << false << QByteArray(R"({'a':'x"y', "b" : 'it\'s'})") << true
                                   << QByteArray(R"({"a":"x\"y","b":"it's" } )");
    // Inside single quotes, \" is an unknown escape, so the backslash is kept and the writer
    // escapes both characters as \\\".
    QTest::newRow("other quote escaped in single quotes")
        << false << QByteArray(R"({'a':'\"'})") << true << QByteArray(R"({"a":"\\\"" } )");
    QTest::newRow("all kinds") << false << QByteArray(R"({"s":"x","n":-2.5,"t":true,"f":false,"z":null,"a":[],"o":{}})")
                               << true
                               << QByteArray(R"({"a":[],"f":false,"n":-2.5,"o":{},"s":"x","t":true,"z":null } )");
    QTest::newRow("nested") << false << QByteArray(R"({"a":{"b":[1,{"c":[[]]}]}})") << true
                            << QByteArray(R"({"a":{"b":[1,{"c":[[] ] } ] } } )");
    // Text after the closing brace is not read and does not fail the parse;
    // parseLeavesTextAfterClosingBrace shows it left in the stream.
    QTest::newRow("text after closing brace")
        << false << QByteArray(R"({"a":1} garbage)") << true << QByteArray(R"({"a":1 } )");
    QTest::newRow("missing colon") << false << QByteArray(R"({"a" 1})") << false << empty;
    QTest::newRow("missing comma") << false << QByteArray(R"({"a":1 "b":2})") << false << QByteArray(R"({"a":1 } )");
    QTest::newRow("unquoted key") << false << QByteArray(R"({a:1})") << false << empty;
    QTest::newRow("unknown word") << false << QByteArray(R"({"a":nul})") << false << empty;
    QTest::newRow("word run on") << false << QByteArray(R"({"a":truex})") << false << QByteArray(R"({"a":true } )");
    // A plus sign, a leading dot, a trailing dot and leading zeros are all accepted, and -0 keeps
    // its sign when written.
    QTest::newRow("numbers") << false << QByteArray(R"({"a":-1.5e3,"b":+2,"c":.5,"d":1.,"e":1E2,"f":007,"g":-0})")
                             << true << QByteArray(R"({"a":-1500,"b":2,"c":0.5,"d":1,"e":100,"f":7,"g":-0 } )");
    // Overflow to infinity fails, while underflow to zero (next row) is accepted as 0.
    QTest::newRow("number too large") << false << QByteArray(R"({"a":1e999})") << false << empty;
    QTest::newRow("number too small") << false << QByteArray(R"({"a":1e-999})") << true << QByteArray(R"({"a":0 } )");
    QTest::newRow("exponent without digits") << false << QByteArray(R"({"a":1e})") << false << empty;
    QTest::newRow("sign alone") << false << QByteArray(R"({"a":-})") << false << empty;
    // "0" is read and stored, then the x fails the parse, so a:0 remains.
    QTest::newRow("hexadecimal") << false << QByteArray(R"({"a":0x10})") << false << QByteArray(R"({"a":0 } )");
    QTest::newRow("infinity word") << false << QByteArray(R"({"a":inf})") << false << empty;
    // 400 nines exceed the double range and fail just like 1e999; the many-zeros row underflows to
    // 0 and succeeds.
    QTest::newRow("long number") << false << "{\"a\":" + repeated("9", 400) + "}" << false << empty;
    QTest::newRow("many zeros") << false << "{\"a\":0." + repeated("0", 5000) + "1}" << true
                                << QByteArray(R"({"a":0 } )");

    // Strings and escapes.
    QTest::newRow("short escapes") << false << QByteArray(R"({"a":"\"\\\/\b\f\n\r\t"})") << true
                                   << QByteArray(R"({"a":"\"\\\/\b\f\n\r\t" } )");
    QTest::newRow("unicode escapes") << false << QByteArray(R"({"a":"\u0041\u00e9\u4E2D"})") << true
                                     << QByteArray("{\"a\":\"A\xc3\xa9\xe4\xb8\xad\" } ");
    QTest::newRow("surrogate pair") << false << QByteArray(R"({"a":"\ud83d\ude00"})") << true
                                    << QByteArray("{\"a\":\"\xf0\x9f\x98\x80\" } ");
    // An unpaired surrogate becomes U+FFFD (EF BF BD in UTF-8). The next rows show the same for a
    // high surrogate followed by another escape, and for a lone low surrogate.
    QTest::newRow("lone high surrogate") << false << QByteArray(R"({"a":"\ud800x"})") << true
                                         << QByteArray("{\"a\":\"\xef\xbf\xbdx\" } ");
    QTest::newRow("high surrogate then other escape") << false << QByteArray(R"({"a":"\ud800\n\ud800\u0041"})") << true
                                                      << QByteArray("{\"a\":\"\xef\xbf\xbd\\n\xef\xbf\xbd"
                                                                    "A\" } ");
    // The first high surrogate has no partner and is replaced; the second pairs with the low
    // surrogate to give one four-byte character.
    QTest::newRow("two high surrogates then low") << false << QByteArray(R"({"a":"\ud800\ud83d\ude00"})") << true
                                                  << QByteArray("{\"a\":\"\xef\xbf\xbd\xf0\x9f\x98\x80\" } ");
    QTest::newRow("lone low surrogate") << false << QByteArray(R"({"a":"\udc00"})") << true
                                        << QByteArray("{\"a\":\"\xef\xbf\xbd\" } ");
    QTest::newRow("short unicode escape")
        << false << QByteArray(R"({"a":"\u41"})") << true << QByteArray(R"({"a":"A" } )");
    QTest::newRow("unicode escape without digits")
        << false << QByteArray(R"({"a":"\uzz"})") << true << QByteArray(R"({"a":"\\uzz" } )");
    QTest::newRow("unicode escape of zero")
        << false << QByteArray(R"({"a":"x\u0000y"})") << true << QByteArray(R"({"a":"x\u0000y" } )");
    QTest::newRow("unknown escape kept") << false << QByteArray(R"({"a":"\q\'"})") << true
                                         << QByteArray(R"({"a":"\\q\\'" } )");
    QTest::newRow("raw control bytes and UTF-8 pass") << false << QByteArray("{\"a\":\"\x01\n\xc3\xa9\xff\"}") << true
                                                      << QByteArray("{\"a\":\"\\u0001\\n\xc3\xa9\xff\" } ");
    QTest::newRow("NUL byte in string") << false << QByteArray("{\"a\":\"x\0y\"}", 11) << true
                                        << QByteArray(R"({"a":"x\u0000y" } )");
    // A NUL byte is allowed inside a string but fails the parse between tokens.
    QTest::newRow("NUL byte between tokens") << false << QByteArray("{\"a\":\0 1}", 9) << false << empty;

    // Truncated texts.
    QTest::newRow("truncated in key") << false << QByteArray(R"({"a)") << false << empty;
    QTest::newRow("truncated after key") << false << QByteArray(R"({"a")") << false << empty;
    QTest::newRow("truncated after colon") << false << QByteArray(R"({"a":)") << false << empty;
    QTest::newRow("truncated in string") << false << QByteArray(R"({"a":"xy)") << false << empty;
    QTest::newRow("truncated in escape") << false << QByteArray(R"({"a":"x\)") << false << empty;
    QTest::newRow("truncated in unicode escape") << false << QByteArray(R"({"a":"\u12)") << false << empty;
    QTest::newRow("truncated in surrogate pair") << false << QByteArray(R"({"a":"\ud83d\u)") << false << empty;
    QTest::newRow("truncated in word") << false << QByteArray(R"({"a":tru)") << false << empty;
    // A number cut off at the end of the text is stored even though the parse fails.
    QTest::newRow("truncated after number")
        << false << QByteArray(R"({"a":12)") << false << QByteArray(R"({"a":12 } )");
    QTest::newRow("truncated in array") << false << QByteArray(R"({"a":[1,2)") << false << empty;
    QTest::newRow("truncated in comment") << false << QByteArray(R"({"a":1 //)") << false << QByteArray(R"({"a":1 } )");

    // Hostile sizes.
    const QByteArray longText = repeated("x", 4 << 20);
    QTest::newRow("long string") << false << "{\"a\":\"" + longText + "\"}" << true << "{\"a\":\"" + longText + "\" } ";
    QTest::newRow("deep arrays") << false << "{\"a\":" + repeated("[", 100000) << false << empty;
    QTest::newRow("deep closed arrays") << false << "{\"a\":" + repeated("[", 100000) + repeated("]", 100000) + "}"
                                        << false << empty;
    QTest::newRow("deep objects") << false << repeated("{\"a\":", 100000) << false << empty;
    // The depth limit is checked within any member: the 600 nested arrays in b fail the parse, but
    // a:1 is kept.
    QTest::newRow("deep in second member") << false << "{\"a\":1,\"b\":" + repeated("[", 600) + repeated("]", 600) + "}"
                                           << false << QByteArray(R"({"a":1 } )");
    // Exactly 512 nested arrays are accepted. Written, the innermost is "[]" and each enclosing
    // one closes with " ]", so flattened it is 512 '[', one ']', 511 " ]" and a trailing space. At
    // 513 levels the parse fails.
    QTest::newRow("depth limit reached") << true << repeated("[", 512) + repeated("]", 512) << true
                                         << repeated("[", 512) + "]" + repeated(" ]", 511) + " ";
    QTest::newRow("depth limit exceeded")
        << true << repeated("[", 513) + repeated("]", 513) << false << QByteArray("[] ");

    // Arrays.
    QTest::newRow("empty array") << true << QByteArray("[ ]") << true << QByteArray("[] ");
    QTest::newRow("lone opening bracket") << true << QByteArray("[") << false << QByteArray("[] ");
    QTest::newRow("object where array expected") << true << QByteArray("{}") << false << QByteArray("[] ");
    // An empty slot between commas becomes null and a trailing comma is ignored, so "[,]" holds a
    // single null.
    QTest::newRow("double comma") << true << QByteArray("[1,,2]") << true << QByteArray("[1,null,2 ] ");
    QTest::newRow("trailing comma in array") << true << QByteArray("[1,2,]") << true << QByteArray("[1,2 ] ");
    QTest::newRow("comma alone") << true << QByteArray("[,]") << true << QByteArray("[null ] ");
    QTest::newRow("missing comma in array") << true << QByteArray("[1 2]") << false << QByteArray("[1 ] ");
    QTest::newRow("mixed array") << true << QByteArray(R"([ "a", 'b', true, false, null, -0.25, {"k":[]} ])") << true
                                 << QByteArray(R"(["a","b",true,false,null,-0.25,{"k":[] } ] )");
    QTest::newRow("comments in array") << true << QByteArray("[ // list\n1, // one\n2 // two\n]") << true
                                       << QByteArray("[1,2 ] ");
}

void TestJson::parse()
{
    QFETCH(bool, array);
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, content);

    // The same text read from a string and from a stream gives the same result.
    for (const bool fromStream : {false, true}) {
        std::istringstream in(text.toStdString());
        bool parsed = false;
        std::string written;
        if (array) {
            Json::Array value;
            // The prefilled content must not survive: every expected content shows only what the
            // parse itself read.
            value << 42; // replaced by the parse
            parsed = fromStream ? value.parse(in) : value.parse(text.toStdString());
            written = value.json();
        } else {
            Json::Object value;
            value << "old" << 42;
            parsed = fromStream ? value.parse(in) : value.parse(text.toStdString());
            written = value.json();
        }
        QCOMPARE(parsed, ok);
        QCOMPARE(flat(written), content);
    }
    // No row, including the failing ones, may trigger the check reporter; parse failures are
    // reported only through the return value.
    QVERIFY(s_reported.empty());
}

void TestJson::parseLeavesTextAfterClosingBrace()
{
    // Three values are read in turn from one stream. Each parse stops right after its closing
    // bracket and leaves " rest" unread.
    std::istringstream in("{\"a\":1}{'a':2}[3] rest");
    Json::Object first;
    Json::Object second;
    Json::Array third;
    QVERIFY(first.parse(in));
    QVERIFY(second.parse(in));
    QVERIFY(third.parse(in));
    QCOMPARE(first.get<Json::Number>("a"), 1.0);
    QCOMPARE(second.get<Json::Number>("a"), 2.0);
    QCOMPARE(third.get<Json::Number>(0), 3.0);
    std::string rest;
    std::getline(in, rest);
    QCOMPARE(bytes(rest), QByteArray(" rest"));
}

void TestJson::parseSurvivesThrowingStream()
{
    ThrowingBuffer buffer;
    std::istream in(&buffer);
    Json::Object object;
    QVERIFY(!object.parse(in));

    // Reporting the failure on a stream that throws on failure must not throw out of parse.
    std::istringstream truncated("{\"a\":");
    // With exceptions enabled on failbit, the parse still returns false instead of throwing.
    truncated.exceptions(std::ios_base::failbit);
    QVERIFY(!object.parse(truncated));

    std::istringstream failed("{}");
    // A stream already in a failed state gives false, even though "{}" is valid.
    failed.setstate(std::ios_base::failbit);
    QVERIFY(!object.parse(failed));
}

void TestJson::parseReplacesPreviousContent()
{
    Json::Object object;
    object << "pending";
    QVERIFY(object.parse(std::string(R"({"b":2})")));
    // The pending key is gone too: the next item is a key again.
    object << "a" << 1;
    QCOMPARE(flat(object.json()), QByteArray(R"({"a":1,"b":2 } )"));
}

void TestJson::write_data()
{
    QTest::addColumn<Json::Value>("value");
    QTest::addColumn<QByteArray>("text");

    // Layout: one member per line, indented by one tab per depth, a space before each closing
    // bracket, and a newline after it.
    QTest::newRow("empty object") << Json::Value(Json::Object()) << QByteArray("{\n} \n");
    QTest::newRow("empty array") << Json::Value(Json::Array()) << QByteArray("[\n] \n");
    QTest::newRow("two members") << Json::Value(Json::Object() << "b"
                                                               << "x"
                                                               << "a" << 1)
                                 << QByteArray("{\n\t\"a\":1,\n\t\"b\":\"x\" \n} \n");
    QTest::newRow("key order")
        << Json::Value(Json::Object() << "zeta" << 1 << "Zeta" << 2 << "alpha" << 3 << "\xc3\xa9" << 4 << "al" << 5)
        << QByteArray("{\n\t\"Zeta\":2,\n\t\"al\":5,\n\t\"alpha\":3,\n\t\"zeta\":1,\n\t\"\xc3\xa9\":4 \n} \n");
    QTest::newRow("same key twice") << Json::Value(Json::Object() << "a" << 1 << "a"
                                                                  << "second")
                                    << QByteArray("{\n\t\"a\":\"second\" \n} \n");
    // The writer escapes '/' as \/ along with the usual short escapes.
    QTest::newRow("escapes") << Json::Value(Json::Array() << "q\"b\\s/n\nr\rt\tb\bf\f")
                             << QByteArray("[\n\t\"q\\\"b\\\\s\\/n\\nr\\rt\\tb\\bf\\f\" \n] \n");
    QTest::newRow("control bytes") << Json::Value(Json::Array()
                                                  << std::string("\x1f\x01\x7f", 3) << std::string(1, '\0'))
                                   << QByteArray("[\n\t\"\\u001f\\u0001\x7f\",\n\t\"\\u0000\" \n] \n");
    QTest::newRow("bytes copied") << Json::Value(Json::Array() << "it's \xc3\xa9 \xff")
                                  << QByteArray("[\n\t\"it's \xc3\xa9 \xff\" \n] \n");
    QTest::newRow("escaped key") << Json::Value(Json::Object() << "a/b\n"
                                                               << true)
                                 << QByteArray("{\n\t\"a\\/b\\n\":true \n} \n");
    // The expected text fixes each number's form: plain integers, exponents with a sign and at
    // least two digits (1e-07), -0 with its sign, and large integers, including the unsigned one,
    // in exponent form.
    QTest::newRow("numbers") << Json::Value(Json::Array() << 100000 << 0.5 << 1e16 << 0.1 << -3 << 1.0 / 3 << 1e-7
                                                          << 1234567890123456789.0 << 12345678901234567u << -0.0
                                                          << std::numeric_limits<double>::max())
                             << QByteArray(
                                    "[\n\t100000,\n\t0.5,\n\t1e+16,\n\t0.1,\n\t-3,\n\t0.3333333333333333,\n\t1e-07,"
                                    "\n\t1.234567890123457e+18,\n\t1.234567890123457e+16,\n\t-0,"
                                    "\n\t1.7976931348623157e+308 \n] \n");
    // Values that are not finite are written as null, as is a default Value that holds nothing
    // (next row).
    QTest::newRow("not finite numbers") << Json::Value(Json::Array() << std::nan("") << HUGE_VAL << -HUGE_VAL)
                                        << QByteArray("[\n\tnull,\n\tnull,\n\tnull \n] \n");
    QTest::newRow("words") << Json::Value(Json::Array() << true << false << Json::Null() << Json::Value())
                           << QByteArray("[\n\ttrue,\n\tfalse,\n\tnull,\n\tnull \n] \n");
    QTest::newRow("nested containers")
        << Json::Value(Json::Object() << "c" << Json::Object() << "a"
                                      << (Json::Array() << 1 << (Json::Object() << "b" << Json::Array())))
        << QByteArray("{\n\t\"a\":[\n\t\t1,\n\t\t{\n\t\t\t\"b\":[\n\t\t\t] \n\t\t} \n\t],\n\t\"c\":{\n\t} \n} \n");
    QTest::newRow("nested in array") << Json::Value(Json::Array() << Json::Array() << (Json::Array() << 1))
                                     << QByteArray("[\n\t[\n\t],\n\t[\n\t\t1 \n\t] \n] \n");
}

void TestJson::write()
{
    QFETCH(Json::Value, value);
    QFETCH(QByteArray, text);

    // Each row holds an Object or an Array, so the value's kind decides which json() to call.
    const std::string written =
        value.is<Json::Object>() ? value.get<Json::Object>().json() : value.get<Json::Array>().json();
    QCOMPARE(bytes(written), text);
    QVERIFY(s_reported.empty());
}

void TestJson::escapeIsPublic()
{
    // escape adds no surrounding quotes and escapes exactly as the writer does; empty in gives
    // empty out.
    QCOMPARE(bytes(Json::escape("a\"b/\n\x1f\xc3\xa9")), QByteArray("a\\\"b\\/\\n\\u001f\xc3\xa9"));
    QCOMPARE(bytes(Json::escape("")), QByteArray());
}

void TestJson::rewriteIsStable_data()
{
    QTest::addColumn<QByteArray>("text");

    // Extremes of double: the smallest subnormal 5e-324, 2^53 + 1 (not representable), the
    // maximum, and a large negative subnormal-range value.
    QTest::newRow("numbers") << QByteArray(
        R"({"a":[0.1,1e300,-2.2250738585072014e-308,5e-324,9007199254740993,1.7976931348623157e308]})");
    QTest::newRow("strings") << QByteArray("{\"\\u0000\":\"\\/\\\\\\\"\\u001f\x7f\xc3\xa9\",'k':'\\q'}");
    QTest::newRow("nesting") << QByteArray(R"({"a":[[],{},[{}],{"b":[null,true,false,""]}],"":1})");
}

void TestJson::rewriteIsStable()
{
    QFETCH(QByteArray, text);

    Json::Object first;
    QVERIFY(first.parse(text.toStdString()));
    const std::string written = first.json();
    Json::Object second;
    QVERIFY(second.parse(written));
    // Stability means a second write equals the first, not the original input text; the member
    // count must also match.
    QCOMPARE(bytes(second.json()), bytes(written));
    QCOMPARE(second.size(), first.size());
}

void TestJson::settingsRoundTrip()
{
    // As the settings page hands it over: compact, in its own key order.
    const std::string fromPage = R"({"useSound":"1","closeAction":"0","showAfterCloseGame":"1","downloadLimit":"0",)"
                                 R"("laucherAppAfter":"0","userSelectInstallPath":"L2hvbWUv5ri45oiPL2dhbWVz",)"
                                 R"("lastPath":"/tmp/a b","name":"\u6e38\u620f \"x\""})";
    const QByteArray stored = R"({"closeAction":"0","downloadLimit":"0","lastPath":"\/tmp\/a b","laucherAppAfter":"0",)"
                              "\"name\":\"\xe6\xb8\xb8\xe6\x88\x8f \\\"x\\\"\",\"showAfterCloseGame\":\"1\","
                              R"("useSound":"1","userSelectInstallPath":"L2hvbWUv5ri45oiPL2dhbWVz" } )";

    Json::Object settings;
    QVERIFY(settings.parse(fromPage));
    QCOMPARE(flat(settings.json()), stored);

    // The stored text reads back to the same settings and is stored the same way again.
    Json::Object loaded;
    QVERIFY(loaded.parse(stored.toStdString()));
    // All eight settings survive the round trip as strings.
    QCOMPARE(loaded.size(), std::size_t(8));
    for (const auto& [key, value] : settings) {
        QVERIFY2(loaded.has<Json::String>(key), key.c_str());
        QCOMPARE(bytes(loaded.get<Json::String>(key)), bytes(value.get<Json::String>()));
    }
    QCOMPARE(flat(loaded.json()), stored);

    // Built key by key, as a single setting is changed, gives the same text.
    Json::Object built;
    for (const auto& [key, value] : loaded) {
        // Rebuilding through << from iteration must give the same text, so iteration hands out
        // each key with its value.
        built << key << value;
    }
    QCOMPARE(flat(built.json()), stored);
}

void TestJson::builder()
{
    Json::Object object;
    object << "" // an empty key is ignored
           << "text" << std::string("bytes") << "flag" << false << "count" << 7 << "ratio" << 0.25 << "none"
           << Json::Null() << "list" << (Json::Array() << "x" << 2) << "child"
           << (Json::Object() << "k"
                              << "v");
    // Seven, because the empty key is skipped and "text" becomes the next key.
    QCOMPARE(object.size(), std::size_t(7));
    QVERIFY(object.has<Json::String>("text"));
    QVERIFY(object.has<Json::Boolean>("flag"));
    QVERIFY(object.has<Json::Number>("count"));
    QCOMPARE(object.get<Json::Number>("count"), 7.0);
    QVERIFY(object.has<Json::Null>("none"));
    QVERIFY(object.has<Json::Array>("list"));
    QCOMPARE(bytes(object.get<Json::Array>("list").get<Json::String>(0)), QByteArray("x"));
    QVERIFY(object.has<Json::Object>("child"));
    QVERIFY(!object.has<Json::String>("count"));
    QVERIFY(!object.has<Json::Value>("missing"));
    QVERIFY(object.has<Json::Value>("none"));

    // The pending key waits for its value; a non-string where a key is due is refused.
    object << 5;
    // A non-string where a key is due is reported once and not stored.
    QCOMPARE(s_reported.size(), std::size_t(1));
    object << "late";
    // "late" is still waiting for its value, so the size stays at 7.
    QCOMPARE(object.size(), std::size_t(7));
    object << "";
    // Here "" is the value for "late", not a skipped key, because a key was pending.
    QCOMPARE(bytes(object.get<Json::String>("late")), QByteArray());

    // Non-const access changes the member in place.
    object.get<Json::Number>("count") += 1;
    QCOMPARE(object.get<Json::Number>("count"), 8.0);

    std::vector<std::string> keys;
    for (const auto& member : object) {
        keys.push_back(member.first);
    }
    // Iteration follows the same byte order as the writer.
    QCOMPARE(keys, (std::vector<std::string>{"child", "count", "flag", "late", "list", "none", "ratio", "text"}));

    object.reset();
    QCOMPARE(object.size(), std::size_t(0));
    object << "a" << 1;
    QVERIFY(object.has<Json::Number>("a"));

    Json::Value value;
    QCOMPARE(value.kind(), Json::Kind::Invalid);
    // An unsigned char is stored as a Number, not as a character string.
    value = Json::Value(static_cast<unsigned char>(3));
    QVERIFY(value.is<Json::Number>());
    // A null char pointer becomes Null, not an empty string.
    value = Json::Value(static_cast<const char*>(nullptr));
    QVERIFY(value.is<Json::Null>());
    value.reset();
    QCOMPARE(value.kind(), Json::Kind::Invalid);
}

void TestJson::copiesAreDeep()
{
    Json::Object original;
    original << "list"
             << (Json::Array() << 1
                               << (Json::Object() << "k"
                                                  << "v"));
    Json::Object copy = original;
    // Nested changes to the copy, both a member and an appended element, must not reach the
    // original.
    copy.get<Json::Array>("list").get<Json::Object>(1) << "k"
                                                       << "changed";
    copy.get<Json::Array>("list") << 3;
    QCOMPARE(bytes(original.get<Json::Array>("list").get<Json::Object>(1).get<Json::String>("k")), QByteArray("v"));
    QCOMPARE(original.get<Json::Array>("list").size(), std::size_t(2));

    Json::Value value(original);
    Json::Value other;
    other = value;
    value.get<Json::Object>() << "extra" << 1;
    // Assignment copies deeply too: other keeps one member after value gains a second.
    QCOMPARE(other.get<Json::Object>().size(), std::size_t(1));
    QCOMPARE(value.get<Json::Object>().size(), std::size_t(2));
}

void TestJson::assignFromOwnElement()
{
    // The source lives inside the payload being replaced.
    Json::Value value(Json::Array() << "first" << (Json::Array() << 2));
    // The source is an element of the array being replaced, so the assignment must take the
    // element before releasing the old payload.
    value = value.get<Json::Array>().get<Json::Value>(0);
    QCOMPARE(bytes(value.get<Json::String>()), QByteArray("first"));

    Json::Value nested(Json::Array() << (Json::Object() << "k" << 1));
    nested = std::move(nested.get<Json::Array>().get<Json::Value>(0));
    QVERIFY(nested.get<Json::Object>().has<Json::Number>("k"));

    Json::Value self(Json::Array() << 1);
    Json::Value& alias = self;
    // Self-assignment and self-move both leave the single element in place.
    self = alias;
    self = std::move(alias);
    QCOMPARE(self.get<Json::Array>().size(), std::size_t(1));
    QVERIFY(s_reported.empty());
}

void TestJson::failedCheckIsReported_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("expressions");

    // Static so that the captureless lambdas can reach them. Reset each time the data function
    // runs, so the rows always see the same contents.
    static Json::Object object;
    object.reset();
    object << "s"
           << "text"
           << "n" << 1 << "o" << Json::Object();
    static Json::Array array;
    array.reset();
    array << "x" << 2;

    QTest::newRow("missing key") << Action([] { QCOMPARE(bytes(object.get<Json::String>("nope")), QByteArray()); })
                                 << QStringList{"has<T>(key)"};
    // A present key of the wrong kind reports twice: first has<T>(key), then is<Number>().
    QTest::newRow("wrong kind") << Action([] { QCOMPARE(object.get<Json::Number>("s"), 0.0); })
                                << QStringList{"has<T>(key)", "is<Number>()"};
    QTest::newRow("wrong container kind")
        << Action([] { QCOMPARE(object.get<Json::Array>("o").size(), std::size_t(0)); })
        << QStringList{"has<T>(key)", "is<Array>()"};
    QTest::newRow("const missing key") << Action([] {
        QCOMPARE(std::as_const(object).get<Json::Object>("nope").size(), std::size_t(0));
    }) << QStringList{"has<T>(key)"};
    // The array holds two elements, so index 2 is the first one out of range.
    QTest::newRow("index out of range") << Action([] { QCOMPARE(array.get<Json::Number>(2), 0.0); })
                                        << QStringList{"i < size()"};
    QTest::newRow("element of wrong kind")
        << Action([] { QCOMPARE(array.get<Json::Boolean>(0), false); }) << QStringList{"is<Boolean>()"};
    QTest::newRow("value of wrong kind") << Action([] {
        QCOMPARE(bytes(Json::Value(1).get<Json::String>()), QByteArray());
    }) << QStringList{"is<String>()"};
    QTest::newRow("invalid value") << Action([] { QVERIFY(!Json::Value().get<Json::Boolean>()); })
                                   << QStringList{"is<Boolean>()"};
    QTest::newRow("key that is not a string") << Action([] { Json::Object() << 1.5; }) << QStringList{"is<String>()"};
    // A successful get reports nothing, which the empty list checks.
    QTest::newRow("successful get") << Action([] { QCOMPARE(object.get<Json::Number>("n"), 1.0); }) << QStringList{};
}

void TestJson::failedCheckIsReported()
{
    QFETCH(Action, action);
    QFETCH(QStringList, expressions);

    action();
    QStringList reported;
    for (const ReportedCheck& check : s_reported) {
        reported << QString::fromStdString(check.expression);
        QVERIFY(!check.file.empty());
        // The file recorded is a bare file name, with no directory part.
        QVERIFY2(check.file.find('/') == std::string::npos, check.file.c_str());
        QVERIFY(check.line > 0);
    }
    QCOMPARE(reported, expressions);
}

void TestJson::defaultReporterWritesDebugLine()
{
    Json::setCheckReporter(nullptr);
    // The default reporter writes one debug line with the file name, line and expression in this
    // format.
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression(R"(^JSON parse error: \w+\.\w+ line: \d+ expression: has<T>\(key\)$)"));
    Json::Object().get<Json::String>("missing");
    // recordCheck was not called, so the default reporter really handled the failure.
    QVERIFY(s_reported.empty());
}

void TestJson::failedGetDefaultsAreFresh()
{
    Json::Object object;
    const Json::Object& constObject = object;

    // Each failed get hands back a fresh default, so what was written through one such get never
    // shows up in the next.
    object.get<Json::String>("a") = "scribbled";
    QCOMPARE(bytes(object.get<Json::String>("b")), QByteArray());
    object.get<Json::Object>("a") << "k" << 1;
    QCOMPARE(constObject.get<Json::Object>("b").size(), std::size_t(0));
    object.get<Json::Array>("a") << 1 << 2;
    QCOMPARE(object.get<Json::Array>("b").size(), std::size_t(0));
    object.get<Json::Number>("a") = 5;
    QCOMPARE(object.get<Json::Number>("b"), 0.0);
    // A default container is as usable as a real one, and nothing was added to the object.
    object.get<Json::Object>("a").get<Json::Array>("deeper").get<Json::Object>(3) << "x" << 1;
    // Failed gets, even nested ones on defaults, add nothing to the object.
    QCOMPARE(object.size(), std::size_t(0));
}

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
