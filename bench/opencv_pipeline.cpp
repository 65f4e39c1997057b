// The same job done the way a user of OpenCV would write it, for side-by-side timings with
// `bowmeter-cli --grey -o OUT.png IN.png`: read the PNG, make it grey, threshold it, write the PNG.
// Usage: bowmeter-opencv-pipeline IN.png OUT.png

#include <cstdio>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

int main(int argc, char** argv) {
    if (argc != 3) {
        (void)std::fprintf(stderr, "usage: %s IN.png OUT.png\n", argv[0]);
        return 2;
    }
    const cv::Mat picture = cv::imread(argv[1], cv::IMREAD_COLOR);
    if (picture.empty()) {
        (void)std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    // Black at a weighted brightness (luma) of 80 and below: the same as Grey's mean of red, green and blue
    // on grey pixels, which the generated arc pictures hold.
    cv::Mat blackAndWhite;
    cv::threshold(grey, blackAndWhite, 80, 255, cv::THRESH_BINARY);
    if (!cv::imwrite(argv[2], blackAndWhite)) {
        (void)std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
