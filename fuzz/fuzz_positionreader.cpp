// The position reader on arbitrary log lines. Input: the text the log gets, its lines
// parted by LF. Properties: it never crashes; a line with none of the words that a
// position comes with changes nothing; what it knows is a sane position; how the lines
// came in batches changes nothing; a line cut short is either no reading or says what
// the whole line says; the position-reply grammar takes a line only in the form the
// controller writes (it reads back to the same bytes), and the reader, after the
// query's echo, knows what the grammar read.
#include "fuzzcheck.h"
#include "link/positionreader.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

using pivotrix::Position;
using pivotrix::PositionReader;

namespace {

// What a position reply or dump line cannot do without.
bool hasKeyword(QStringView line)
{
    return line.contains(u"AZ") || line.contains(u"EL") || line.contains(u"FS") ||
           line.contains(u'+') || line.contains(u'-');
}

bool sameOptional(const std::optional<double> &a, const std::optional<double> &b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// Equal but for the time of the reading.
bool sameKnowledge(const Position &a, const Position &b)
{
    return sameOptional(a.azimuth, b.azimuth) && sameOptional(a.rawAzimuth, b.rawAzimuth) &&
           a.pastFullTurn == b.pastFullTurn && sameOptional(a.elevation, b.elevation) &&
           a.state == b.state && sameOptional(a.target, b.target) &&
           a.elevationState == b.elevationState &&
           sameOptional(a.elevationTarget, b.elevationTarget);
}

bool isStateName(const QString &s)
{
    for (const QChar c : s) {
        if (!((c >= u'A' && c <= u'Z') || c == u'_'))
            return false;
    }
    return true;
}

void checkSane(const Position &p)
{
    if (p.azimuth)
        FUZZ_CHECK(*p.azimuth >= 0 && *p.azimuth < 360);
    if (p.rawAzimuth) {
        FUZZ_CHECK(std::isfinite(*p.rawAzimuth));
        FUZZ_CHECK(p.azimuth);
    }
    FUZZ_CHECK(p.pastFullTurn == (p.rawAzimuth && *p.rawAzimuth > 360));
    if (p.elevation)
        FUZZ_CHECK(std::isfinite(*p.elevation));
    if (p.target)
        FUZZ_CHECK(*p.target >= 0 && *p.target < 360 && !p.state.isEmpty());
    FUZZ_CHECK(isStateName(p.state) && isStateName(p.elevationState));
    if (!p.state.isEmpty())
        FUZZ_CHECK(p.azimuth);
    if (!p.elevationState.isEmpty())
        FUZZ_CHECK(p.elevation);
}

// A reply as the controller writes it: GS-232B three digits, GS-232A a sign and four.
QString written(const pivotrix::PositionReply &r, QStringView like)
{
    const auto b = [](int v) {
        return (v < 0 ? QStringLiteral("-") : QString()) +
               QString::number(std::abs(v)).rightJustified(3, u'0');
    };
    const auto a = [](int v) {
        return (v < 0 ? u'-' : u'+') + QString::number(std::abs(v)).rightJustified(4, u'0');
    };
    if (like.startsWith(u"AZ=") || like.startsWith(u"EL="))
        return (r.azimuth ? QStringLiteral("AZ=") + b(*r.azimuth) : QString()) +
               (r.elevation ? QStringLiteral("EL=") + b(*r.elevation) : QString());
    return (r.azimuth ? a(*r.azimuth) : QString()) + (r.elevation ? a(*r.elevation) : QString());
}

// The reader and its text are the caller's, cleared for each use: a fresh reader and
// string for every reply cost more than the reading.
void checkGrammar(QStringView line, PositionReader &reader, QString &text)
{
    using pivotrix::PositionQuery;
    for (const auto &[echo, query] :
         {std::pair{u"C", PositionQuery::Azimuth}, std::pair{u"C2", PositionQuery::Both},
          std::pair{u"B", PositionQuery::Elevation}, std::pair{u"S", PositionQuery::None}}) {
        const std::optional<pivotrix::PositionReply> reply =
            pivotrix::readPositionReply(line, query);
        if (!reply)
            continue;
        FUZZ_CHECK(reply->azimuth || reply->elevation);
        FUZZ_CHECK(written(*reply, line) == line);
        // The reader, given the echo first, takes the same heading.
        reader.clear();
        text.resize(0);
        text.append(QStringView(echo)).append(u'\n').append(line).append(u'\n');
        reader.readLines(text);
        if (reply->azimuth)
            FUZZ_CHECK(reader.position().azimuth == pivotrix::compassHeading(*reply->azimuth));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QList<QStringView> lines = QStringView(text).split(u'\n');

    // The lines are handed over without a copy of their own, or with their line end in
    // one buffer: a fresh string for each cost more than reading it.
    const auto unended = [](QStringView line) {
        return QString::fromRawData(line.data(), line.size());
    };
    QString piece;
    const auto ended = [&piece](QStringView line) -> const QString & {
        piece.resize(0);
        piece.append(line);
        piece.append(u'\n');
        return piece;
    };

    // Line by line, each its own batch.
    PositionReader single;
    qsizetype told = 0;
    QObject::connect(&single, &PositionReader::changed, [&told, &single](const Position &p) {
        FUZZ_CHECK(sameKnowledge(p, single.position()));
        ++told;
    });
    PositionReader echoed;
    QString echoedText;
    for (const QStringView line : lines) {
        checkGrammar(line, echoed, echoedText);
        const Position before = single.position();
        const qsizetype toldBefore = told;
        single.readLines(ended(line));
        checkSane(single.position());
        if (!hasKeyword(line)) {
            FUZZ_CHECK(sameKnowledge(before, single.position()));
            FUZZ_CHECK(told == toldBefore);
        }
    }

    // All in one batch: the same in the end.
    PositionReader batch;
    batch.readLines(text);
    FUZZ_CHECK(sameKnowledge(batch.position(), single.position()));

    // A line cut short: no reading, or the same numbers as the whole line. Each line and
    // each cut goes to a cleared reader, which is as a new one (it has forgotten also
    // what was asked and which build answers) and costs no new object.
    PositionReader whole;
    PositionReader part;
    for (const QStringView line : lines) {
        whole.clear();
        whole.readLines(unended(line));
        const Position &w = whole.position();
        if (!w.hasReading())
            continue;
        for (qsizetype cut = 1; cut < line.size(); ++cut) {
            part.clear();
            part.readLines(unended(line.first(cut)));
            const Position &p = part.position();
            if (p.azimuth)
                FUZZ_CHECK(sameOptional(p.azimuth, w.azimuth) &&
                           sameOptional(p.rawAzimuth, w.rawAzimuth));
            if (p.elevation)
                FUZZ_CHECK(sameOptional(p.elevation, w.elevation));
        }
    }

    // Closing the port forgets everything.
    single.clear();
    FUZZ_CHECK(!single.position().hasReading() && sameKnowledge(single.position(), Position()));
    return 0;
}
