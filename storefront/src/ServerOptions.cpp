/*
 * Parses the service's command line into ServerOptions. The same option list feeds both the help
 * text and the parser. Values are validated in order and the first problem is reported. Fault
 * options are handed to FaultSettings by name.
 */
#include "ServerOptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#ifndef GC_STOREFRONT_WWW
// Without a build-time pages folder the --www default is empty, which resolves to the current
// directory below.
#define GC_STOREFRONT_WWW ""
#endif

namespace {

QList<QCommandLineOption> optionList()
{
    // Each entry is name, description, value name and default. Entries without a value name are
    // plain switches.
    return {
        {"port", "Port to listen on (0 picks a free one).", "N", "0"},
        {"catalogue", "Folder with the game files (one JSON file per game).", "DIR"},
        {"www", "Folder with the pages.", "DIR", GC_STOREFRONT_WWW},
        {"update-file", "Launcher update published at /update/launcher.", "FILE"},
        {"drop-after", "Close file connections after N body bytes.", "N"},
        {"ignore-range", "Answer ranged file requests with the whole file."},
        {"stall-ms", "Wait N ms before sending a file body.", "N"},
        {"fail-500", "Answer file requests with status 500."},
        {"throttle", "Send file bodies at most BPS bytes per second.", "BPS"},
        {"redirect", "Redirect file requests (302) to their /cdn address."},
        {"replace-file", "Serve files as a newer version: MODE size (another size) or same-size.", "MODE"},
        {"no-length", "Send file bodies chunked, without Content-Length."},
        {"fault-count", "Apply the faults to the next N file requests only.", "N"},
        {"fault-path", "Apply the faults only to file paths containing TEXT.", "TEXT"},
        {"verbose", "Log every request to standard error."},
        {"exit-with-parent", "Stop when the program that started this one ends, even when it crashed (tests)."},
    };
}

} // namespace

QString ServerOptions::usage()
{
    QCommandLineParser parser;
    parser.setApplicationDescription("The local storefront service.");
    parser.addOptions(optionList());
    parser.addHelpOption();
    return parser.helpText();
}

bool ServerOptions::parse(const QStringList& arguments, ServerOptions* options, QString* error)
{
    QCommandLineParser parser;
    parser.addOptions(optionList());
    parser.addHelpOption();
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    // Positional arguments are rejected, so a mistyped option missing its dashes is reported
    // instead of being ignored.
    if (!parser.positionalArguments().isEmpty()) {
        *error = "unexpected argument " + parser.positionalArguments().first();
        return false;
    }

    bool ok = false;
    // --port defaults to "0", so a missing port still parses. 0 asks for any free port, and text
    // such as "80a" fails toInt.
    options->port = parser.value("port").toInt(&ok);
    if (!ok || options->port < 0 || options->port > 65535) {
        *error = "--port needs a number from 0 to 65535";
        return false;
    }
    options->catalogueDir = parser.value("catalogue");
    if (options->catalogueDir.isEmpty() || !QFileInfo(options->catalogueDir).isDir()) {
        *error = "--catalogue needs an existing folder";
        return false;
    }
    // Folders are made absolute now, so later path joins do not depend on the working directory.
    options->catalogueDir = QDir(options->catalogueDir).absolutePath();
    options->wwwDir = QDir(parser.value("www")).absolutePath();
    if (!QFileInfo(options->wwwDir).isDir()) {
        *error = "the pages folder " + options->wwwDir + " does not exist (see --www)";
        return false;
    }
    // The update file is optional. Left unset, it stays empty and the launcher update counts as
    // unconfigured.
    if (parser.isSet("update-file")) {
        options->updateFile = QFileInfo(parser.value("update-file")).absoluteFilePath();
        if (!QFileInfo(options->updateFile).isFile()) {
            *error = "--update-file needs an existing file";
            return false;
        }
    }
    options->verbose = parser.isSet("verbose");
    options->exitWithParent = parser.isSet("exit-with-parent");

    // FaultSettings::names is a null-terminated list. Only the options actually given are applied,
    // in that list's order. The first rejected value ends parsing with FaultSettings' own message.
    for (const char* const* name = FaultSettings::names; *name; ++name) {
        if (!parser.isSet(*name))
            continue;
        const QString value = parser.value(*name);
        std::string problem;
        if (!options->faults.apply(*name, value.toStdString(), &problem)) {
            *error = QString::fromStdString(problem);
            return false;
        }
    }
    return true;
}
