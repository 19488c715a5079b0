// The window's pictures, drawn for this station at run time so that no image files are needed.
#pragma once

#include <QIcon>
#include <QPixmap>

QPixmap DrawRemoteArtwork(int width, int height);   // far radio mast, REMOTE panel
QPixmap DrawThisArtwork(int width, int height);     // local radio set, THIS panel
QPixmap DrawLinkPicture(bool up, int width, int height);
QPixmap DrawLogo(int variant, int width, int height);
QIcon DrawWindowIcon();
