// Test support for textures: the shipped pack's image files, a BMP writer, reference textures
// built by GLU, and every mipmap level of a texture read back for comparing two uploads byte for
// byte.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

// Paths of every image file of the shipped pack, relative to the run directory the tests run in.
std::vector<std::string> ShippedImages();

// An uncompressed 24-bit BMP (bottom-up, rows padded to 4 bytes) of width x height pixels given
// as RGB rows, top row first.
std::vector<unsigned char> Bmp24(int width, int height, const std::vector<std::vector<unsigned char>>& rgbRows);

// The levels of 2D texture `id`, level 0 first, each read as RGBA unsigned bytes (whatever the
// texture stores shows in them), up to the first level of no size; binds `id`.
std::vector<std::vector<unsigned char>> ReadTextureLevels(GLuint id);

// A new texture with the game's filters, built by gluBuild2DMipmaps from `pixels` as the texture
// manager uploads a picture (rows without padding, internal RGBA for 4 bytes a pixel, else RGB).
GLuint GluMipmappedTexture(const unsigned char* pixels, int width, int height, int bytesPerPixel, GLenum format);
