// GIF files read back with giflib, frame by frame: the size, the indices,
// the colour table in force and the delay.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct GifFrame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> rgb;  // 768 bytes of the colour table in force
    int delayCs = 0;
};

struct GifContents {
    bool read = false;  // the file opened and decoded
    std::vector<GifFrame> frames;
    int applicationBlocks = 0;  // the looping block, where there is one
};

inline GifContents readGif(const std::string& path) {
    GifContents out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return out;
    if (DGifSlurp(gif) == GIF_OK) {
        out.read = true;
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& image = gif->SavedImages[i];
            GifFrame f;
            f.width = image.ImageDesc.Width;
            f.height = image.ImageDesc.Height;
            f.indices.assign(image.RasterBits, image.RasterBits + f.width * f.height);
            const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
            for (int c = 0; map && c < map->ColorCount; ++c)
                f.rgb.insert(f.rgb.end(), {map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
            GraphicsControlBlock control{};
            if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) f.delayCs = control.DelayTime;
            out.frames.push_back(std::move(f));
            for (int e = 0; e < image.ExtensionBlockCount; ++e)
                if (image.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE) ++out.applicationBlocks;
        }
        for (int e = 0; e < gif->ExtensionBlockCount; ++e)
            if (gif->ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE) ++out.applicationBlocks;
    }
    DGifCloseFile(gif, &error);
    return out;
}

}  // namespace testsupport
