// The window backend's GPU presenter: the CPU turns only the new 320x200
// picture (or the text screen) into colours and uploads it; the GPU
// scales it into the window. Sharp scaling is done in one pass by a
// fragment shader: each source pixel covers its share of the window
// exactly and its edges are smoothed over half a window pixel, the look
// of the software presenter. OpenGL 2.1, its entry points taken from SDL.
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstring>

#include "platform/sdl/window.h"

namespace platform {

// Draws a frame in three stages: a snapshot is turned into pixels in w.source, uploaded to a
// texture, and drawn as one rectangle by a shader, with up to two overlay bitmaps drawn over it
// the same way. openGl must succeed before presentGl runs, since it loads the entry points and
// sets state that later frames rely on: the program in use, the corner array and the bound picture
// texture. presentGl leaves that state as it found it, apart from uniforms, which it sets again
// before each draw that reads them. closeGl frees everything and also serves as the cleanup for an
// openGl that failed halfway.
struct GlPresenter {
    SDL_GLContext context = nullptr;
    GLuint program = 0;
    GLuint texture = 0;
    GLuint overlayTextures[2] = {0, 0};  // the message and the recording mark
    int textureWidth = 0;
    int textureHeight = 0;
    GLint sourceSize = -1, scale = -1, sharp = -1, picture = -1;
    // OpenGL 1.1
    void(APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void(APIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void(APIENTRY* Clear)(GLbitfield) = nullptr;
    void(APIENTRY* GenTextures)(GLsizei, GLuint*) = nullptr;
    void(APIENTRY* DeleteTextures)(GLsizei, const GLuint*) = nullptr;
    void(APIENTRY* BindTexture)(GLenum, GLuint) = nullptr;
    void(APIENTRY* TexParameteri)(GLenum, GLenum, GLint) = nullptr;
    void(APIENTRY* TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
    void(APIENTRY* TexSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                                  const void*) = nullptr;
    void(APIENTRY* PixelStorei)(GLenum, GLint) = nullptr;
    void(APIENTRY* DrawArrays)(GLenum, GLint, GLsizei) = nullptr;
    const GLubyte*(APIENTRY* GetString)(GLenum) = nullptr;
    // OpenGL 2.0
    PFNGLCREATESHADERPROC CreateShader = nullptr;
    PFNGLSHADERSOURCEPROC ShaderSource = nullptr;
    PFNGLCOMPILESHADERPROC CompileShader = nullptr;
    PFNGLGETSHADERIVPROC GetShaderiv = nullptr;
    PFNGLDELETESHADERPROC DeleteShader = nullptr;
    PFNGLCREATEPROGRAMPROC CreateProgram = nullptr;
    PFNGLATTACHSHADERPROC AttachShader = nullptr;
    PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation = nullptr;
    PFNGLLINKPROGRAMPROC LinkProgram = nullptr;
    PFNGLGETPROGRAMIVPROC GetProgramiv = nullptr;
    PFNGLUSEPROGRAMPROC UseProgram = nullptr;
    PFNGLDELETEPROGRAMPROC DeleteProgram = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation = nullptr;
    PFNGLUNIFORM1IPROC Uniform1i = nullptr;
    PFNGLUNIFORM1FPROC Uniform1f = nullptr;
    PFNGLUNIFORM2FPROC Uniform2f = nullptr;
    PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer = nullptr;
    PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray = nullptr;
};

namespace {

// The single instance behind all three functions, so one window at a time can use this presenter.
// openGl and closeGl both assign a default GlPresenter to it, which also clears the remembered
// texture size.
GlPresenter gGl;

// Flips y: corner.y = 0 becomes +1, the top in OpenGL's clip space. The first row uploaded has
// texture coordinate 0, so row 0 of the source ends up at the top of the picture.
constexpr const char* kVertexShader = R"(#version 110
attribute vec2 corner;      // 0..1, from the top left
uniform vec2 sourceSize;    // in source pixels
varying vec2 position;      // in source pixels
void main() {
    position = corner * sourceSize;
    gl_Position = vec4(corner.x * 2.0 - 1.0, 1.0 - corner.y * 2.0, 0.0, 1.0);
}
)";

// Sharp: the source edge nearest to the pixel's centre; within a quarter
// of a window pixel of it the two source pixels are blended (linearly over
// half a window pixel), elsewhere the pixel under the centre is taken.
// Smaller than the source: plain bilinear. Integer and nearest: the pixel
// under the centre.
constexpr const char* kFragmentShader = R"(#version 110
uniform sampler2D picture;
uniform vec2 sourceSize;
uniform vec2 scale;         // window pixels per source pixel
uniform float sharp;
varying vec2 position;
void main() {
    vec2 at;
    if (sharp > 0.5) {
        vec2 edge = floor(position + 0.5);
        vec2 weight = clamp((position - edge) * scale * 2.0 + 0.5, 0.0, 1.0);
        vec2 magnified = edge - 0.5 + weight;
        at = mix(position, magnified, step(1.0, scale));
    } else {
        at = floor(position) + 0.5;
    }
    gl_FragColor = vec4(texture2D(picture, at / sourceSize).rgb, 1.0);
}
)";

template <typename F>
bool load(F& f, const char* name) {
    // SDL needs a current context for this lookup, so openGl creates the context before it calls
    // loadAll.
    f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    return f != nullptr;
}

bool loadAll(GlPresenter& g) {
    // The chain stops at the first entry point that is not found, leaving the later pointers null.
    // That is why closeGl tests each delete function before it calls it.
    return load(g.Viewport, "glViewport") && load(g.ClearColor, "glClearColor") && load(g.Clear, "glClear") &&
           load(g.GenTextures, "glGenTextures") && load(g.DeleteTextures, "glDeleteTextures") &&
           load(g.BindTexture, "glBindTexture") && load(g.TexParameteri, "glTexParameteri") &&
           load(g.TexImage2D, "glTexImage2D") && load(g.TexSubImage2D, "glTexSubImage2D") &&
           load(g.PixelStorei, "glPixelStorei") && load(g.DrawArrays, "glDrawArrays") &&
           load(g.GetString, "glGetString") && load(g.CreateShader, "glCreateShader") &&
           load(g.ShaderSource, "glShaderSource") && load(g.CompileShader, "glCompileShader") &&
           load(g.GetShaderiv, "glGetShaderiv") && load(g.DeleteShader, "glDeleteShader") &&
           load(g.CreateProgram, "glCreateProgram") && load(g.AttachShader, "glAttachShader") &&
           load(g.BindAttribLocation, "glBindAttribLocation") && load(g.LinkProgram, "glLinkProgram") &&
           load(g.GetProgramiv, "glGetProgramiv") && load(g.UseProgram, "glUseProgram") &&
           load(g.DeleteProgram, "glDeleteProgram") && load(g.GetUniformLocation, "glGetUniformLocation") &&
           load(g.Uniform1i, "glUniform1i") && load(g.Uniform1f, "glUniform1f") && load(g.Uniform2f, "glUniform2f") &&
           load(g.VertexAttribPointer, "glVertexAttribPointer") &&
           load(g.EnableVertexAttribArray, "glEnableVertexAttribArray");
}

// Returns 0 on failure, which OpenGL does not use as a shader's name, so callers can test the
// result as a truth value. The failed shader is already deleted by then.
GLuint compile(GlPresenter& g, GLenum kind, const char* text) {
    const GLuint shader = g.CreateShader(kind);
    g.ShaderSource(shader, 1, &text, nullptr);
    g.CompileShader(shader);
    GLint ok = GL_FALSE;
    g.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        g.DeleteShader(shader);
        return 0;
    }
    return shader;
}

// Recognises Mesa's and similar CPU renderers by parts of their names. A driver that gives no name
// counts as software too, so openGl turns it down unless forced.
bool softwareRasteriser(GlPresenter& g) {
    const auto* name = reinterpret_cast<const char*>(g.GetString(GL_RENDERER));
    return !name || std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
           std::strstr(name, "Software Rasterizer") || std::strstr(name, "swrast");
}

// Top left, top right, bottom left, bottom right: the order in which a triangle strip of four
// vertices fills the rectangle. OpenGL keeps only the pointer and reads the values at each draw,
// so the array has to outlive the context.
const GLfloat kCorners[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

bool openGl(SdlWindow& w, bool forced) {
    GlPresenter& g = gGl;
    // Start from defaults, so that a failure at any later step leaves closeGl with zeros for
    // whatever was not created. No context may be open here, because its handles would be
    // overwritten without being freed.
    g = GlPresenter{};
    g.context = SDL_GL_CreateContext(w.window);
    if (!g.context) return false;
    // loadAll has to come first, since the renderer check calls GetString through the loaded
    // pointer. forced skips only the renderer check; a missing entry point still fails.
    bool ok = loadAll(g) && (forced || !softwareRasteriser(g));
    if (ok) {
        const GLuint vertex = compile(g, GL_VERTEX_SHADER, kVertexShader);
        const GLuint fragment = compile(g, GL_FRAGMENT_SHADER, kFragmentShader);
        ok = vertex && fragment;
        if (ok) {
            g.program = g.CreateProgram();
            g.AttachShader(g.program, vertex);
            g.AttachShader(g.program, fragment);
            // An attribute's location takes effect at the next link, so this must stay before
            // LinkProgram. It makes "corner" attribute 0, the index used for the vertex array
            // below.
            g.BindAttribLocation(g.program, 0, "corner");
            g.LinkProgram(g.program);
            GLint linked = GL_FALSE;
            g.GetProgramiv(g.program, GL_LINK_STATUS, &linked);
            ok = linked == GL_TRUE;
        }
        // Flagging the shaders for deletion is fine once they are attached: OpenGL keeps them
        // until the program goes. Each is tested on its own because one may have compiled while
        // the other failed.
        if (vertex) g.DeleteShader(vertex);
        if (fragment) g.DeleteShader(fragment);
    }
    if (!ok) {
        closeGl(w);
        return false;
    }
    // Uniform calls act on the program in use, so this comes before the first of them. It stays in
    // use for the context's whole life.
    g.UseProgram(g.program);
    g.sourceSize = g.GetUniformLocation(g.program, "sourceSize");
    g.scale = g.GetUniformLocation(g.program, "scale");
    g.sharp = g.GetUniformLocation(g.program, "sharp");
    g.picture = g.GetUniformLocation(g.program, "picture");
    // The sampler takes a texture unit's number, not a texture's name. Unit 0 is the one active by
    // default, and nothing here selects another.
    g.Uniform1i(g.picture, 0);
    // With no vertex buffer bound, the last argument is an address in the program's own memory.
    // Binding a buffer before this call would turn it into an offset.
    g.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kCorners);
    g.EnableVertexAttribArray(0);
    g.GenTextures(1, &g.texture);
    g.BindTexture(GL_TEXTURE_2D, g.texture);
    // Linear filtering does the blending in sharp mode, where the shader samples between two pixel
    // centres. In the other modes it samples exactly at a centre, so the filter returns that pixel
    // unmixed. The default minifying filter expects mipmaps, which are not made here.
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // At the picture's border the sharp shader samples up to half a source pixel outside the
    // outermost centres. Clamping repeats the border pixel there; wrapping would mix in the
    // opposite side.
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g.GenTextures(2, g.overlayTextures);
    for (GLuint texture : g.overlayTextures) {
        g.BindTexture(GL_TEXTURE_2D, texture);
        g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    g.BindTexture(GL_TEXTURE_2D, g.texture);
    g.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // with vsync each swap waits for the display's refresh; where the
    // driver cannot, presents keep to the refresh rate on a timer anyway
    if (SDL_GL_SetSwapInterval(w.options.vsync ? 1 : 0) != 0) w.options.vsync = false;
    // Set last, so w.gl points to a presenter only when it is complete.
    w.gl = &g;
    return true;
}

void closeGl(SdlWindow& w) {
    GlPresenter& g = gGl;
    // Makes a second call harmless. The textures and the program are deleted before the context
    // they belong to.
    if (!g.context) return;
    if (g.texture && g.DeleteTextures) g.DeleteTextures(1, &g.texture);
    if (g.overlayTextures[0] && g.DeleteTextures) g.DeleteTextures(2, g.overlayTextures);
    if (g.program && g.DeleteProgram) g.DeleteProgram(g.program);
    SDL_GL_DeleteContext(g.context);
    g = GlPresenter{};
    w.gl = nullptr;
}

// Draws the whole window each time, because the back buffer's content is undefined after a swap.
// The picture's texture must be bound on entry, since the upload below does not bind it.
void presentGl(SdlWindow& w, const Snapshot& snapshot, BlinkPhase blink) {
    GlPresenter& g = gGl;
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(w.window, &width, &height);
    int sourceWidth = 0, sourceHeight = 0;
    // Fills w.source and reports the size it used. The text cell's width depends on the window's
    // size, so a resize can change the source size too.
    rasterize(snapshot, blink, w.source.data(), sourceWidth, sourceHeight,
              textCellWidthFor(w.options.scale, width, height));
    // New storage is allocated only when the size changes, and otherwise the pixels are replaced
    // in place. The remembered size starts at 0x0, so the first frame allocates.
    if (sourceWidth != g.textureWidth || sourceHeight != g.textureHeight) {
        // This format reads each pixel as a 32-bit value 0xAARRGGBB whatever the machine's byte
        // order. Rows must follow each other without padding. The alpha is ignored, as the shader
        // writes 1.0.
        g.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, sourceWidth, sourceHeight, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     w.source.data());
        g.textureWidth = sourceWidth;
        g.textureHeight = sourceHeight;
    } else {
        g.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, sourceWidth, sourceHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        w.source.data());
    }
    g.Viewport(0, 0, width, height);
    g.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Blackens the bars around the picture, and the whole window when the picture's rectangle is
    // empty.
    g.Clear(GL_COLOR_BUFFER_BIT);
    const Rect r = pictureRect(w.options.scale, sourceWidth, sourceHeight, width, height);
    if (r.w > 0 && r.h > 0) {
        // Rectangles count y from the top, OpenGL from the bottom. In a window 800 high, y = 10
        // and h = 700 give 800 - 10 - 700 = 90.
        g.Viewport(r.x, height - r.y - r.h, r.w, r.h);
        g.Uniform2f(g.sourceSize, static_cast<GLfloat>(sourceWidth), static_cast<GLfloat>(sourceHeight));
        // The two axes are scaled separately: 320x200 shown at 960x720 gives 3.0 and 3.6. At a
        // scale of 4, a window pixel centred 0.0625 left of source edge 10 gets weight -0.0625 * 4
        // * 2 + 0.5 = 0 and samples 9.5, pure pixel 9. Centred on the edge, it gets 0.5 and an
        // even mix of pixels 9 and 10.
        g.Uniform2f(g.scale, static_cast<GLfloat>(r.w) / static_cast<GLfloat>(sourceWidth),
                    static_cast<GLfloat>(r.h) / static_cast<GLfloat>(sourceHeight));
        g.Uniform1f(g.sharp, w.options.scale == ScaleMode::Sharp ? 1.0f : 0.0f);
        g.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // the messages over it: each bitmap pixel a block of whole window
        // pixels, the pixel under each window pixel's centre
        OverlayLayout& overlay = w.overlayLayout;
        // Laid out anew for each frame from the current time and the picture's rectangle.
        layOutOverlay(w.overlay, steadyNowNs(), width, height, r, overlay);
        // Both arrays and overlayTextures share one order: text first, then the mark, which is
        // therefore drawn on top where they meet.
        const MessageBitmap* bitmaps[2] = {&overlay.text, &overlay.mark};
        const MessagePlace* places[2] = {&overlay.textPlace, &overlay.markPlace};
        for (int i = 0; i < 2; ++i) {
            const Rect& at = places[i]->rect;
            if (bitmaps[i]->width <= 0 || at.w <= 0) continue;
            g.BindTexture(GL_TEXTURE_2D, g.overlayTextures[i]);
            g.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, bitmaps[i]->width, bitmaps[i]->height, 0, GL_BGRA,
                         GL_UNSIGNED_INT_8_8_8_8_REV, bitmaps[i]->pixels);
            // the whole bitmap: a message cut at the window's edge goes past it
            const int fullWidth = bitmaps[i]->width * places[i]->scale;
            // OpenGL clips what lies outside the window. A bitmap 100 wide at scale 2 needs 200
            // window pixels; with only 150 visible, using at.w would squeeze it instead of cutting
            // it.
            g.Viewport(at.x, height - at.y - at.h, fullWidth, at.h);
            g.Uniform2f(g.sourceSize, static_cast<GLfloat>(bitmaps[i]->width), static_cast<GLfloat>(bitmaps[i]->height));
            // The shader reads scale only in its sharp branch, so the picture's value can stay in
            // place.
            g.Uniform1f(g.sharp, 0.0f);
            g.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        // The next frame uploads into whichever texture is bound, so the picture's has to be bound
        // again.
        g.BindTexture(GL_TEXTURE_2D, g.texture);
    }
    SDL_GL_SwapWindow(w.window);
}

}  // namespace platform
