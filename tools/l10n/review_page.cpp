// Review page: shows one page of a language's review sample (written by review_sample.py) in
// the app's fonts, so that broken shaping, a lost ZWNJ or a wrong letter form shows on screen.
//
//   l10n_review_page PAGE.json [--fonts DIR]

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QVariant>
#include <iostream>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;

// Converts the parsed JSON recursively into the QVariant types that QML reads as objects, arrays
// and plain values. Numbers, strings and booleans keep their kind, so the page's strict
// comparisons such as doc.rtl === true work.
QVariant toVariant(const json& j) {
    if (j.is_object()) {
        // QVariantMap sorts by key, so the order of members in the file is lost here. The page
        // looks members up by name and does not depend on it; arrays, such as the rows, do keep
        // their order.
        QVariantMap m;
        for (auto it = j.begin(); it != j.end(); ++it)
            m.insert(QString::fromStdString(it.key()), toVariant(it.value()));
        return m;
    }
    if (j.is_array()) {
        QVariantList l;
        for (const auto& x : j)
            l.append(toVariant(x));
        return l;
    }
    if (j.is_string())
        return QString::fromStdString(j.get<std::string>());
    if (j.is_boolean())
        return j.get<bool>();
    // is_number is also true for integers, so this test has to come first, or whole numbers would
    // all turn into doubles.
    if (j.is_number_integer())
        return QVariant::fromValue(j.get<long long>());
    if (j.is_number())
        return j.get<double>();
    // A JSON null ends up here as an invalid QVariant, which QML sees as undefined. A null page
    // number therefore falls back to the empty string in the window title.
    return {};
}

// The window takes all its content from doc, which main sets before the bindings run. Each entry
// of doc.rows becomes a column: heading, English source, translated texts, then rules and glossary
// notes if there are any. The inner repeaters declare their own modelData, which hides the row's,
// so they reach the row's kind through row.plural. A text's visible form gets a second line only
// when it differs from the text itself. PlainText everywhere shows markup in a translation
// literally. The row members, such as why, rules and glossary, must be arrays where join, concat
// or length is used.
const char* const kPage = R"QML(
import QtQuick
import QtQuick.Window

Window {
    id: page
    property var doc
    readonly property bool rtl: doc.rtl === true
    width: 1600
    height: 1000
    visible: true
    color: "#ffffff"
    title: "Varnok review " + doc.language + " " + (doc.page || "")

    Flickable {
        anchors.fill: parent
        anchors.margins: 24
        contentHeight: list.height
        clip: true
        Column {
            id: list
            width: parent.width
            spacing: 14
            Text {
                text: "Review sample " + page.doc.language + ", seed " + page.doc.seed +
                      (page.doc.page ? ", page " + page.doc.page : "")
                font.pixelSize: 15
                color: "#6b6478"
                textFormat: Text.PlainText
            }
            Repeater {
                model: page.doc.rows
                delegate: Column {
                    id: row
                    required property var modelData
                    readonly property bool plural: modelData.kind === "plural"
                    width: list.width
                    spacing: 3
                    Text {
                        width: parent.width
                        text: modelData.n + ". " + modelData.area + " \u00b7 " + modelData.key +
                              "   (" +
                              modelData.why.join(", ") + ")"
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: "#4b2a86"
                        textFormat: Text.PlainText
                    }
                    Repeater {
                        model: modelData.english
                        delegate: Text {
                            required property var modelData
                            width: list.width
                            text: (row.plural ? "en " + modelData.form : "en") + ": " +
                                  modelData.text
                            font.pixelSize: 13
                            color: "#6b6478"
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                        }
                    }
                    Repeater {
                        model: modelData.texts
                        delegate: Column {
                            required property var modelData
                            width: list.width
                            Text {
                                width: parent.width
                                text: modelData.text
                                font.pixelSize: 22
                                color: "#1d1726"
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                                horizontalAlignment: page.rtl ? Text.AlignRight : Text.AlignLeft
                                Text {
                                    anchors.top: parent.top
                                    anchors.right: page.rtl ? undefined : parent.right
                                    anchors.left: page.rtl ? parent.left : undefined
                                    visible: row.plural
                                    text: modelData.form
                                    font.pixelSize: 11
                                    color: "#9a93a8"
                                    textFormat: Text.PlainText
                                }
                            }
                            Text {
                                width: parent.width
                                visible: modelData.visible !== modelData.text
                                text: modelData.visible
                                font.pixelSize: 14
                                color: "#a04a00"
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                                horizontalAlignment: page.rtl ? Text.AlignRight : Text.AlignLeft
                            }
                        }
                    }
                    Text {
                        width: parent.width
                        visible: modelData.rules.length + modelData.glossary.length > 0
                        text: modelData.rules.concat(modelData.glossary).join("  |  ")
                        font.pixelSize: 12
                        color: "#6b6478"
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                }
            }
        }
    }
}
)QML";

} // namespace

// Reads the arguments, parses the page, registers the fonts and then runs the window. Returns 2
// for wrong usage, 1 when the page cannot be read, is not a review page or the QML does not load,
// and otherwise the event loop's result.
int main(int argc, char** argv) {
    // Has to exist before the font calls and the QML engine, which rely on it. It also removes
    // Qt's own options, so the loop below does not take them for a page path.
    QGuiApplication app(argc, argv);
    QString pagePath;
    // The default starts from the folder of the executable, not the working directory, so the tool
    // can be started from anywhere.
    QString fonts =
        QDir(QCoreApplication::applicationDirPath()).filePath("../../data/assets/fonts");
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        // Stepping i past the folder keeps it from being read as the page path. Of several plain
        // arguments, the last one wins.
        if (args[i] == u"--fonts" && i + 1 < args.size())
            fonts = args[++i];
        else
            pagePath = args[i];
    }
    if (pagePath.isEmpty()) {
        std::cerr << "usage: l10n_review_page PAGE.json [--fonts DIR]\n";
        return 2;
    }
    QFile f(pagePath);
    if (!f.open(QIODevice::ReadOnly)) {
        std::cerr << "l10n_review_page: cannot read the page\n";
        return 1;
    }
    // With exceptions switched off, bad JSON gives a discarded value. That is no object, so the
    // check below catches syntax errors as well as a wrong layout.
    const json doc = json::parse(f.readAll().toStdString(), nullptr, false);
    // The order matters: on a const object, operator[] needs an existing key, so contains must
    // come before doc["rows"]. Only the presence of the array is tested, not the members of its
    // rows.
    if (!doc.is_object() || !doc.contains("rows") || !doc["rows"].is_array()) {
        std::cerr << "l10n_review_page: not a review page\n";
        return 1;
    }
    // The app's fonts when the build has them, else what the system offers under those names.
    for (const QString& file : QDir(fonts).entryList({"*.ttf", "*.otf", "*.woff", "*.woff2"}))
        QFontDatabase::addApplicationFont(QDir(fonts).filePath(file));
    QFont font(QStringLiteral("Figtree"));
    // Later families serve as fallbacks for characters that Figtree lacks, so Arabic script gets
    // its glyphs from the two Noto fonts.
    font.setFamilies({"Figtree", "Noto Sans Arabic", "Noto Naskh Arabic"});
    // Set before the QML loads, because the Text items there give only size and weight and take
    // their family from this application font.
    QGuiApplication::setFont(font);

    QQmlApplicationEngine engine;
    // Must precede loadData: the bindings read doc.language and doc.rows as soon as the window is
    // created.
    engine.setInitialProperties({{"doc", toVariant(doc)}});
    engine.loadData(kPage);
    // If the QML fails to load there is no root object, and exec would then wait with no window to
    // close.
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
