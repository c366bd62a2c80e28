#pragma once
// The platform layer in one include: application shell, window, drawing,
// open-file dialog, files, logging and the video player.

#include "ofLog.h"
#include "ofUtils.h"
#include "ofFile.h"
#include "ofPixels.h"
#include "ofVideoPlayer.h"
#include "ofEvents.h"
#include "ofBaseApp.h"
#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofSystemUtils.h"
