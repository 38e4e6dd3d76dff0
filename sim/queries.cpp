// The \? queries: two letters, maybe arguments; the reply starts with \!OK or \!??.
#include "sim/arguments.h"
#include "sim/replyformat.h"
#include "sim/simengine.h"

#include <algorithm>
#include <map>

namespace pivotrix::sim {
namespace {

// Both directions count as turning, so a client learns that an axis moves but not which way.
QByteArray status(const Axis &axis)
{
    return axis.turning() ? "1" : "0";
}

} // namespace

QByteArray SimEngine::Query::failed() const
{
    // Only these queries name themselves when they fail.
    for (const char *named : {"GA", "GE", "EL", "ES", "CL"}) {
        if (letters == named)
            return "\\!??" + letters;
    }
    return "\\!??";
}

// Splits a query into its two letters and the rest, then dispatches through the table; a pair
// without an entry fails. The arguments stay a view into the caller's bytes, so a handler must
// copy what it wants to keep. The letters match in upper case only, which receive() has already
// seen to.
QByteArray SimEngine::runQuery(QByteArrayView query)
{
    // Built once, on the first query. Pairs that share a handler are told apart there by
    // q.letters, so a new pair on a shared handler needs a look at its comparisons.
    static const std::map<QByteArray, QueryHandler> handlers{
        {"CV", &SimEngine::queryVersion},
        {"AZ", &SimEngine::queryAzimuth},
        {"EL", &SimEngine::queryElevation},
        {"FS", &SimEngine::queryFullStatus},
        {"CL", &SimEngine::queryClock},
        {"AS", &SimEngine::queryAzimuthStatus},
        {"ES", &SimEngine::queryElevationStatus},
        {"RL", &SimEngine::queryTurnAzimuth},
        {"RR", &SimEngine::queryTurnAzimuth},
        {"RU", &SimEngine::queryTurnElevation},
        {"RD", &SimEngine::queryTurnElevation},
        {"AO", &SimEngine::queryAcknowledge},
        {"AF", &SimEngine::queryAcknowledge},
        {"PG", &SimEngine::queryAcknowledge},
        {"SS", &SimEngine::queryStop},
        {"SA", &SimEngine::queryStop},
        {"SE", &SimEngine::queryStop},
        {"GA", &SimEngine::queryGoToAzimuth},
        {"GE", &SimEngine::queryGoToElevation},
        {"RB", &SimEngine::queryRestart},
        {"GS", &SimEngine::queryGpsSync},
        {"EO", &SimEngine::queryFullBuildOnly},
        {"EF", &SimEngine::queryFullBuildOnly},
        {"TM", &SimEngine::queryFullBuildOnly},
        {"DO", &SimEngine::queryPinMode},
        {"DH", &SimEngine::queryPinMode},
        {"DL", &SimEngine::queryPinMode},
        {"DI", &SimEngine::queryPinMode},
        {"DP", &SimEngine::queryPinMode},
        {"DR", &SimEngine::queryDigitalRead},
        {"AR", &SimEngine::queryAnalogRead},
        {"AW", &SimEngine::queryAnalogWrite},
        {"DT", &SimEngine::queryTone},
        {"NT", &SimEngine::queryTone},
    };
    // Cutting two bytes from a shorter query would be out of range. A lone "G" becomes the letters
    // "G" with no arguments, finds no entry and fails like an unknown pair.
    const qsizetype letters = std::min<qsizetype>(query.size(), 2);
    const Query q{query.first(letters).toByteArray(), query.sliced(letters)};
    const auto handler = handlers.find(q.letters);
    return handler == handlers.end() ? q.failed() : (this->*handler->second)(q);
}

QByteArray SimEngine::queryVersion(const Query &q)
{
    return q.ok() + CodeVersion;
}

QByteArray SimEngine::queryAzimuth(const Query &q)
{
    // The raw reading is not folded into a compass heading: 400 in the overlap is sent as
    // 400.000000, not 040.000000.
    return q.ok() + rawReading(rawAzimuth());
}

QByteArray SimEngine::queryElevation(const Query &q)
{
    // This version answers with FS.
    return full() ? "\\!OKFS" + padded(elevation(), true) : q.failed();
}

// The raw azimuth, the elevation, the azimuth's and the elevation's state, the
// coordinates (never filled in), the GPS synchronisation and the clock.
QByteArray SimEngine::queryFullStatus(const Query &)
{
    // Both builds send six commas, so a field keeps its place whatever the build. A stock board at
    // rest on 180 answers \!OKFS180.000000,,0,,,,; with the missing values left empty.
    if (!full())
        return "\\!OKFS" + rawReading(rawAzimuth()) + ",," + status(m_az) + ",,,,;";
    return "\\!OKFS" + rawReading(rawAzimuth()) + ',' + padded(elevation(), true) + ',' +
           status(m_az) + ',' + status(m_el) + ",,0," + clockText() + ';';
}

QByteArray SimEngine::queryClock(const Query &q)
{
    return full() ? q.ok() + clockText() : q.failed();
}

QByteArray SimEngine::queryAzimuthStatus(const Query &q)
{
    return q.ok() + status(m_az);
}

QByteArray SimEngine::queryElevationStatus(const Query &q)
{
    return full() ? q.ok() + status(m_el) : q.failed();
}

QByteArray SimEngine::queryTurnAzimuth(const Query &q)
{
    // Anything but RR turns towards lower readings, which here means RL. receive() has advanced
    // m_now to the command's arrival, so the turn starts from that moment.
    m_az.start(q.letters == "RR" ? Motion::Increasing : Motion::Decreasing, m_now);
    return q.ok();
}

QByteArray SimEngine::queryTurnElevation(const Query &q)
{
    // Unlike EL and ES, these are acknowledged on a stock build too; the elevation axis just stays
    // as it is.
    if (full())
        m_el.start(q.letters == "RU" ? Motion::Increasing : Motion::Decreasing, m_now);
    return q.ok();
}

QByteArray SimEngine::queryAcknowledge(const Query &q)
{
    // Changes no state; the reply merely repeats the letters, as in \!OKPG.
    return q.ok();
}

QByteArray SimEngine::queryStop(const Query &q)
{
    // SS passes both tests and stops both axes; SA skips the elevation and SE the azimuth.
    if (q.letters != "SE")
        m_az.stop();
    if (q.letters != "SA")
        m_el.stop();
    return q.ok();
}

QByteArray SimEngine::queryGoToAzimuth(const Query &q)
{
    const double az = leadingNumber(q.args);
    // The upper bound is exclusive, so 450.9 is accepted and 451 is not. Values from 360 on are
    // raw readings in the overlap.
    if (az < 0 || az >= 451)
        return q.failed();
    requestAzimuth(az);
    return q.ok();
}

QByteArray SimEngine::queryGoToElevation(const Query &q)
{
    const double el = leadingNumber(q.args);
    // Here the upper bound itself is allowed. The range is checked before the build, so a stock
    // board also refuses an elevation outside it.
    if (el < 0 || el > ElevationTravel)
        return q.failed();
    // Without elevation it is accepted and nothing moves.
    if (full())
        requestElevation(el);
    return q.ok();
}

// \?EO, \?EF, \?TM: nothing to report beyond being there.
QByteArray SimEngine::queryFullBuildOnly(const Query &q)
{
    return full() ? q.ok() : q.failed();
}

QByteArray SimEngine::queryGpsSync(const Query &q)
{
    return full() ? q.ok() + '0' : q.failed(); // no GPS: never synchronised
}

// Only sets the deadline; advance() carries out the restart once it is reached. A query at 12000
// ms restarts at 17000 ms, and a second one before then pushes the restart back.
QByteArray SimEngine::queryRestart(const Query &q)
{
    // Not a slip: the firmware answers its reboot query with \!?? and reboots all the same.
    m_restartAt = m_now + ResetDelay;
    return q.failed();
}

} // namespace pivotrix::sim
