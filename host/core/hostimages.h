#pragma once

#include <QIcon>
#include <QPixmap>

// The pictures of the host's image lists, drawn at a given size.
namespace HostImages {

// How many images each list holds.
constexpr int imageCount = 192;

// Image index of the host's lists, the ones the windows use.
enum Index {
    Exit = 4,
    Save = 5,
    Refresh = 11,
    Cancel = 21,
    Ok = 131,
    Edit = 136,
    Delete = 186,
    New = 191,
};

QPixmap draw(int index, int size);

} // namespace HostImages
