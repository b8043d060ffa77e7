/*
 * Renders an SVG file into a PNG file through librastrel, and prints the
 * document's size, its element ids and the colour of the picture's middle
 * pixel.
 *
 *   cc render.c -o render $(pkg-config --cflags --libs rastrel)
 *   ./render input.svg output.png [size [element-id]]
 */
#include <rastrel/rastrel.h>

#include <stdio.h>
#include <stdlib.h>

static int fail(const char *what, rastrel_status status) {
    fprintf(stderr, "render: %s: %s (%s)\n", what, rastrel_last_error(),
            rastrel_status_text(status));
    return 1;
}

int main(int argc, char **argv) {
    if (argc < 3 || argc > 5) {
        fprintf(stderr, "usage: %s input.svg output.png [size [element-id]]\n", argv[0]);
        return 2;
    }
    rastrel_document *doc = NULL;
    rastrel_status status = rastrel_document_open_file(argv[1], &doc);
    if (status != RASTREL_OK)
        return fail(argv[1], status);

    double width = 0, height = 0;
    rastrel_document_get_size(doc, &width, &height);
    printf("librastrel %s\n", rastrel_version());
    printf("size: %g x %g\n", width, height);
    size_t count = 0;
    rastrel_document_get_id_count(doc, &count);
    for (size_t i = 0; i < count; ++i) {
        const char *id = NULL;
        if (rastrel_document_get_id(doc, i, &id) == RASTREL_OK)
            printf("id: %s\n", id);
    }

    rastrel_render_options options;
    rastrel_render_options_init(&options);
    if (argc > 3)
        options.size = (uint32_t)strtoul(argv[3], NULL, 10);
    if (argc > 4)
        options.element_id = argv[4];

    status = rastrel_document_render_png_file(doc, &options, argv[2]);
    if (status != RASTREL_OK) {
        rastrel_document_close(doc);
        return fail(argv[2], status);
    }

    /* The same picture into our own buffer, straight alpha. */
    uint32_t w = 0, h = 0;
    status = rastrel_document_render_size(doc, &options, &w, &h);
    if (status == RASTREL_OK) {
        size_t stride = (size_t)w * 4;
        uint8_t *pixels = malloc(stride * h);
        if (pixels) {
            status = rastrel_document_render_rgba(doc, &options, pixels, w, h, stride,
                                                  RASTREL_ALPHA_STRAIGHT);
            if (status == RASTREL_OK) {
                const uint8_t *p = pixels + (size_t)(h / 2) * stride + (size_t)(w / 2) * 4;
                printf("picture: %u x %u, middle pixel %u %u %u %u\n", w, h, p[0], p[1], p[2],
                       p[3]);
            }
            free(pixels);
        }
    }
    rastrel_document_close(doc);
    if (status != RASTREL_OK)
        return fail("render", status);
    return 0;
}
