#pragma once
// Console logging with a global level.
//
//   ofLogNotice("text");                 one line at the notice level
//   ofLogError() << "frame " << i;       the same, built with <<
//   ofLog(OF_LOG_WARNING, "text");       any level
//
// The line is written when the statement ends, if its level is at or above
// the current level (notice when the program starts). Verbose, notice and
// warning lines go to standard output, error and fatal lines to standard
// error (standard output is flushed first, so the lines keep their order on
// a shared console).

#include <sstream>
#include <string>

enum ofLogLevel {
    OF_LOG_VERBOSE,
    OF_LOG_NOTICE,
    OF_LOG_WARNING,
    OF_LOG_ERROR,
    OF_LOG_FATAL_ERROR,
    OF_LOG_SILENT  // as a level: show nothing; never used for a message
};

void ofSetLogLevel(ofLogLevel level);
ofLogLevel ofGetLogLevel();
// "verbose", "notice", "warning", "error", "fatal", "silent".
std::string ofGetLogLevelName(ofLogLevel level);

// One log line under construction; written by its destructor.
class ofLogLine {
public:
    ofLogLine(ofLogLevel level, const std::string &message);
    ~ofLogLine();
    ofLogLine(const ofLogLine &) = delete;
    ofLogLine &operator=(const ofLogLine &) = delete;

    template <class T>
    ofLogLine &operator<<(const T &value)
    {
        if (_enabled)
            _text << value;
        return *this;
    }

private:
    ofLogLevel _level;
    bool _enabled;
    std::ostringstream _text;
};

// Functions rather than classes, so that a call with a variable,
// `ofLogNotice(message);`, logs it instead of declaring a new variable.
ofLogLine ofLog(ofLogLevel level, const std::string &message = std::string());
ofLogLine ofLogVerbose(const std::string &message = std::string());
ofLogLine ofLogNotice(const std::string &message = std::string());
ofLogLine ofLogWarning(const std::string &message = std::string());
ofLogLine ofLogError(const std::string &message = std::string());
ofLogLine ofLogFatalError(const std::string &message = std::string());
