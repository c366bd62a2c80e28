#include "ofMain.h"
#include "testApp.h"

int main()
{
    ofAppGlutWindow window;
    ofSetupOpenGL(&window, 660, 200, OF_WINDOW);
    // The kit takes the application over and deletes it when the program ends.
    ofRunApp(new testApp());
    return 0;
}
