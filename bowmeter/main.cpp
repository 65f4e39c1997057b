// Bowmeter: the window that measures how strongly a dark arc in 1.png bends.

#include "bowmeter/bowmeter_app.h"
#include "imagefiles/standard_descriptors.h"

int main(int argc, char** argv) {
    // Before any file is opened: with a standard descriptor closed, Qt's messages would go into the first
    // file the window writes.
    if (!bowmeter::OpenNullOnClosedStandardDescriptors()) {
        return 1;
    }
    bowmeter::CBowmeterApp app(argc, argv);
    return app.InitInstance();
}
