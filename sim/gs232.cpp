// The GS-232 commands: one letter, maybe followed by arguments, no echo.
#include "sim/arguments.h"
#include "sim/simengine.h"

#include <map>

namespace pivotrix::sim {
namespace {

// Text after the third character is ignored, so a caller that wants an exact length checks it
// itself.
std::optional<int> threeDigits(QByteArrayView text)
{
    return text.size() >= 3 ? digitsValue(text.first(3)) : std::nullopt;
}

} // namespace

QByteArray SimEngine::runGs232(QByteArrayView line)
{
    static const std::map<char, Handler> handlers{
        {'C', &SimEngine::reportPosition},  {'B', &SimEngine::reportElevation},
        {'M', &SimEngine::turnAzimuthTo},   {'W', &SimEngine::turnTo},
        {'S', &SimEngine::stopAll},         {'A', &SimEngine::stopAzimuth},
        {'L', &SimEngine::turnLeft},        {'R', &SimEngine::turnRight},
        {'E', &SimEngine::stopElevation},   {'U', &SimEngine::turnUp},
        {'D', &SimEngine::turnDown},        {'X', &SimEngine::setSpeed},
        {'P', &SimEngine::setRotationMode}, {'Z', &SimEngine::toggleCentre},
        {'O', &SimEngine::calibrateCcwEnd}, {'F', &SimEngine::calibrateCwEnd},
        {'H', &SimEngine::showHelp},
    };
    // An empty line is answered like an unknown letter, and must be caught before line[0] is read.
    if (line.isEmpty())
        return "?>";
    // While the controller is starting, these letters are dropped with an empty reply instead of
    // an error. W is not among them and still goes through.
    if (starting() && oneOf(line[0], "LRMPZOF"))
        return {};
    const auto handler = handlers.find(line[0]);
    return handler == handlers.end() ? "?>" : (this->*handler->second)(line.sliced(1));
}

// Both parts are joined without a separator, as in AZ=180EL=045. Without the full build C2 still
// sends an elevation, fixed at 0.
QByteArray SimEngine::reportPosition(QByteArrayView args)
{
    if (args.startsWith('2'))
        return positionReply('A', azimuth()) + positionReply('E', full() ? elevation() : 0);
    return positionReply('A', azimuth());
}

QByteArray SimEngine::reportElevation(QByteArrayView)
{
    return full() ? positionReply('E', elevation()) : "?>";
}

QByteArray SimEngine::turnAzimuthTo(QByteArrayView args)
{
    const std::optional<int> az = args.size() == 3 ? threeDigits(args) : std::nullopt;
    // The limit is a raw reading, not a heading: with start 180 and capability 450, values up to
    // 630 pass. requestAzimuth takes those from 360 up as raw readings and smaller ones as
    // headings.
    if (!az || *az > m_settings.azStart + m_settings.azCapability)
        return "?>";
    requestAzimuth(*az);
    return {};
}

QByteArray SimEngine::turnTo(QByteArrayView args)
{
    const int highestRaw = m_settings.azStart + m_settings.azCapability;
    if (!full()) {
        // Azimuth only: the first three digits; an elevation after them is ignored.
        const std::optional<int> az = threeDigits(args);
        if (!az || *az > highestRaw)
            return "?>";
        requestAzimuth(*az);
        return {};
    }
    // The full build wants exactly the form 180 045. The check also guards args.sliced(4), which
    // needs at least four characters.
    const bool wellFormed = args.size() == 7 && args[3] == ' ';
    const std::optional<int> az = wellFormed ? threeDigits(args) : std::nullopt;
    const std::optional<int> el = wellFormed ? threeDigits(args.sliced(4)) : std::nullopt;
    // Both numbers are checked before either axis is started, so a bad elevation leaves the
    // azimuth as it was.
    if (!az || !el || *az > highestRaw || *el > ElevationTravel)
        return "?>";
    requestAzimuth(*az);
    requestElevation(*el);
    return {};
}

QByteArray SimEngine::stopAll(QByteArrayView)
{
    m_az.stop();
    m_el.stop();
    return {};
}

QByteArray SimEngine::stopAzimuth(QByteArrayView)
{
    m_az.stop();
    return {};
}

QByteArray SimEngine::turnLeft(QByteArrayView)
{
    // A direction without a target: reaching the end stop holds the antenna but leaves the motion
    // state set.
    m_az.start(Motion::Decreasing, m_now);
    return {};
}

QByteArray SimEngine::turnRight(QByteArrayView)
{
    m_az.start(Motion::Increasing, m_now);
    return "\n"; // the firmware's reply to R carries an extra LF
}

QByteArray SimEngine::stopElevation(QByteArrayView)
{
    // Elevation letters answer as unknown ones do in the azimuth-only build, unlike the backslash
    // commands, which reply with nothing there.
    if (!full())
        return "?>";
    m_el.stop();
    return {};
}

QByteArray SimEngine::turnUp(QByteArrayView)
{
    if (!full())
        return "?>";
    m_el.start(Motion::Increasing, m_now);
    return {};
}

QByteArray SimEngine::turnDown(QByteArrayView)
{
    if (!full())
        return "?>";
    m_el.start(Motion::Decreasing, m_now);
    return {};
}

QByteArray SimEngine::setSpeed(QByteArrayView args)
{
    // Just the first character counts, so X12 selects speed 1. The speed lives outside m_settings,
    // so settingChanged is not called.
    if (args.isEmpty() || args[0] < '1' || args[0] > '4')
        return "?>";
    m_speedSetting = args[0] - '0';
    return "Speed X" + QByteArray(1, args[0]);
}

QByteArray SimEngine::setRotationMode(QByteArrayView args)
{
    if (!args.startsWith("36") && !args.startsWith("45"))
        return "?>";
    const bool mode360 = args[0] == '3';
    // This is the same setting that \J changes. It rescales the readings as well as the limit: the
    // calibrated clockwise end, from start 180 without an offset, reads 630 at 450 and 540 at 360.
    m_settings.azCapability = mode360 ? 360 : 450;
    settingChanged();
    return mode360 ? "Mode 360 degree" : "Mode 450 degree";
}

QByteArray SimEngine::toggleCentre(QByteArrayView)
{
    // The offset stays, so after a calibration the reading follows the new start.
    const bool north = m_settings.azStart == 180;
    m_settings.azStart = north ? 0 : 180;
    settingChanged();
    return north ? "N Center" : "S Center";
}

QByteArray SimEngine::calibrateCcwEnd(QByteArrayView)
{
    // Nothing is measured yet: the letter records which end is awaited, and a following F would
    // replace it.
    m_calibrating = 'O';
    return "Rotate to full CCW and send keystroke...";
}

QByteArray SimEngine::calibrateCwEnd(QByteArrayView)
{
    m_calibrating = 'F';
    return "Rotate to full CW and send keystroke...";
}

// H keeps its place in the table so that it gets an empty reply and not the ?> of an unknown
// letter.
QByteArray SimEngine::showHelp(QByteArrayView)
{
    // The help text is a build option that neither build has.
    return {};
}

} // namespace pivotrix::sim
