#include <cstdio>

#include "ofMain.h"
#include "testApp.h"

int main()
{
    // Progress lines show as they are printed, also when the console is a
    // pipe or a log file.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    ofAppGlutWindow window;
    ofSetupOpenGL(&window, 660, 200, OF_WINDOW);
    // The kit takes the application over and deletes it when the program ends.
    ofRunApp(new testApp());
    return 0;
}
