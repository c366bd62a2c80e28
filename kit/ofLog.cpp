/*
 * Keeps one process-wide log level, which ofLogLine checks in its constructor, to decide whether
 * to gather text at all, and again in its destructor, before writing the finished line. The ofLog*
 * functions only build a line at a fixed level and return it, so the text is written when the
 * caller's statement ends.
 */
#include "ofLog.h"

#include <cstdio>

namespace {
// Starts at notice, so verbose lines are dropped until ofSetLogLevel lowers the level.
ofLogLevel currentLevel = OF_LOG_NOTICE;
}

void ofSetLogLevel(ofLogLevel level)
{
    currentLevel = level;
}

ofLogLevel ofGetLogLevel()
{
    return currentLevel;
}

std::string ofGetLogLevelName(ofLogLevel level)
{
    switch (level) {
    case OF_LOG_VERBOSE: return "verbose";
    case OF_LOG_NOTICE: return "notice";
    case OF_LOG_WARNING: return "warning";
    case OF_LOG_ERROR: return "error";
    case OF_LOG_FATAL_ERROR: return "fatal";
    case OF_LOG_SILENT: return "silent";
    }
    // Reached only for a value outside the named levels, such as an int cast to ofLogLevel.
    return "unknown";
}

ofLogLine::ofLogLine(ofLogLevel level, const std::string &message)
    : _level(level), _enabled(level != OF_LOG_SILENT && level >= currentLevel)
{
    if (_enabled)
        _text << message;
}

ofLogLine::~ofLogLine()
{
    // The level is tested again: it may have changed while the line was built.
    if (!_enabled || _level >= OF_LOG_SILENT || _level < currentLevel)
        return;
    // A line at the error level with the text "frame 3" comes out as "[error] frame 3" and a
    // newline.
    std::string line = "[" + ofGetLogLevelName(_level) + "] " + _text.str() + "\n";
    if (_level >= OF_LOG_ERROR) {
        std::fflush(stdout);
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    } else {
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
}

ofLogLine ofLog(ofLogLevel level, const std::string &message)
{
    return ofLogLine(level, message);
}

ofLogLine ofLogVerbose(const std::string &message)
{
    return ofLogLine(OF_LOG_VERBOSE, message);
}

ofLogLine ofLogNotice(const std::string &message)
{
    return ofLogLine(OF_LOG_NOTICE, message);
}

ofLogLine ofLogWarning(const std::string &message)
{
    return ofLogLine(OF_LOG_WARNING, message);
}

ofLogLine ofLogError(const std::string &message)
{
    return ofLogLine(OF_LOG_ERROR, message);
}

ofLogLine ofLogFatalError(const std::string &message)
{
    return ofLogLine(OF_LOG_FATAL_ERROR, message);
}
