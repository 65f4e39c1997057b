// Bowmeter: the window that measures how strongly a dark arc in 1.png bends.

#include "bowmeter/bowmeter_app.h"

int main(int argc, char** argv) {
    bowmeter::CBowmeterApp app(argc, argv);
    return app.InitInstance();
}
