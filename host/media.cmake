set(MVX_HOST_MEDIA_SOURCES options.cpp png_out.cpp gif_out.cpp)
