// Bowmeter: the window that measures how strongly a dark arc in 1.png, or the picture it is given, bends.

#include <optional>

#include "bowmeter/bowmeter_app.h"
#include "bowmeter/command_line.h"
#include "bowmeter/window_system_start.h"
#include "plumbing/standard_descriptors.h"

int main(int argc, char** argv) {
    // Before any file is opened: with a standard descriptor closed, Qt's messages would go into the first
    // file the window writes.
    if (!bowmeter::OpenNullOnClosedStandardDescriptors()) {
        return 1;
    }
    bowmeter::AnswerHelpOrVersionEarly(argc, argv);
    std::optional<bowmeter::CBowmeterApp> app;
    bowmeter::StartWindowSystem([&] { app.emplace(argc, argv); });
    const QString picture = bowmeter::ReadCommandLine(*app);
    return app->InitInstance(picture);
}
