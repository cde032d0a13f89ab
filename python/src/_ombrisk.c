/* ombrisk._ombrisk: libombrisk's encoder and decoder for Python, over the
 * public C API (ombrisk.h) only.
 *
 * Samples come in through the buffer protocol: bytes and every other buffer
 * of 8-bit items are the signed samples themselves; buffers of int16, int32,
 * float32 or float64, one-dimensional or frames by channels, go through
 * ombrisk_convert first, as ombrisk-pack converts an audio file. The
 * interpreter's lock is let go while the library converts, encodes or
 * decodes; the progress callback takes it back between chunks. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ombrisk.h"

/* Exposes the library's encoder, converter and decoder to Python, both as whole-sample functions
   and as an Encoder object fed chunk by chunk. On the encoding side get_samples takes hold of the
   caller's buffer and names its format, conversion_room allocates space if the items need
   converting, and eight_bits supplies the signed 8-bit samples once the interpreter's lock is let
   go. Results are written straight into a new bytes object. A buffer taken has to be released on
   every way out, and exceptions may be set only while the interpreter's lock is held. */
#define STR2(x) #x
/* The extra step makes the preprocessor replace the argument before # quotes it:
   STR(OMBRISK_VERSION_MAJOR) gives the number in quotes, where STR2 alone would give the macro's
   name. */
#define STR(x) STR2(x)
/* Neighbouring string literals join into one, so this is a constant fixed when the module is
   built. It tells the version of the header compiled against, while library_version asks the
   linked library at run time, and the two can differ. */
#define HEADER_VERSION STR(OMBRISK_VERSION_MAJOR) "." STR(OMBRISK_VERSION_MINOR) "." STR(OMBRISK_VERSION_PATCH)

/* ------------------------------------------------------------ errors */

/* The exception for a library status, with the status's text after what the
 * module knows of the cause (detail may be NULL). */
static PyObject *raise_status(ombrisk_status status, const char *detail) {
    /* RuntimeError is the fallback for statuses not singled out below, OMBRISK_ERROR_ABORTED among
       them. */
    PyObject *type = PyExc_RuntimeError;
    if (status == OMBRISK_ERROR_ARGUMENT || status == OMBRISK_ERROR_SIZE) type = PyExc_ValueError;
    if (status == OMBRISK_ERROR_MEMORY) type = PyExc_MemoryError;
    const char *text = ombrisk_status_text(status);
    if (detail != NULL)
        PyErr_Format(type, "%s (%s)", detail, text);
    else
        PyErr_SetString(type, text);
    /* The result is always NULL, so a function that returns an object can write return
       raise_status(...) in one step; those returning int call it and then return -1. */
    return NULL;
}

/* ------------------------------------------------------------ options */

static int parse_layout(PyObject *value, ombrisk_layout *layout) {
    /* NULL means the caller left the option out, since the argument parser does not touch the
       pointer then. An explicit None is not NULL and ends in the TypeError below. */
    if (value == NULL) {
        *layout = OMBRISK_STRAIGHT;
        return 0;
    }
    if (!PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "layout must be a str, 'straight' or 'interleaved', not %.100s",
                     Py_TYPE(value)->tp_name);
        return -1;
    }
    if (PyUnicode_CompareWithASCIIString(value, "straight") == 0) {
        *layout = OMBRISK_STRAIGHT;
        return 0;
    }
    if (PyUnicode_CompareWithASCIIString(value, "interleaved") == 0) {
        *layout = OMBRISK_INTERLEAVED;
        return 0;
    }
    /* %R puts the repr of the refused value in the message, so an empty or oddly spaced string
       stays visible in its quotes. */
    PyErr_Format(PyExc_ValueError, "layout must be 'straight' or 'interleaved', not %R (%s)", value,
                 ombrisk_status_text(OMBRISK_ERROR_ARGUMENT));
    return -1;
}

/* The options of effort, layout and filter, checked. */
static int make_options(int effort, PyObject *layout, int filter, ombrisk_options *options) {
    /* The defaults go in first, so fields not set below, such as progress and user, keep what the
       library gives them. encode fills in those two afterwards; encoder_new leaves them alone. */
    ombrisk_options_init(options);
    if (parse_layout(layout, &options->layout) < 0) return -1;
    if (effort < 0 || effort > 3) {
        /* raise_status takes finished text, so the number is formatted here. The array may live on
           the stack because the exception makes its own string from it. */
        char detail[80];
        snprintf(detail, sizeof detail, "effort must be 0, 1, 2 or 3, not %d", effort);
        raise_status(OMBRISK_ERROR_ARGUMENT, detail);
        return -1;
    }
    options->effort = effort;
    options->filter = filter != 0;
    return 0;
}

/* ------------------------------------------------------------ samples */

/* A caller's samples: the buffer held, and what it holds. */
typedef struct {
    /* While this view is held the exporter must keep the memory in place, which is what lets the
       library read it without the interpreter's lock. A bytearray, for one, refuses to be resized
       meanwhile. */
    Py_buffer view;
    /* 1 from a successful PyObject_GetBuffer until release_samples; it keeps a view that was never
       filled, or is already released, from being released. */
    int held;
    ombrisk_format format;
    /* Counts of items, not bytes: an int16 array of shape (3, 2) has 3 frames and 2 channels, and
       gives 3 samples once its channels are averaged. channels is at least 1 after get_samples
       succeeds. */
    size_t frames, channels;
} samples_in;

/* Needs the interpreter's lock, as PyBuffer_Release may run the exporter's code and drop a
   reference. Clearing held makes a second call do nothing. */
static void release_samples(samples_in *in) {
    if (in->held) PyBuffer_Release(&in->view);
    in->held = 0;
}

/* The one-letter struct code of a buffer's items, its byte order checked:
 * 0 when the items are not a single native-order number. */
static char item_code(const char *format) {
    /* The buffer protocol defines a missing format as unsigned bytes, so NULL is read as 'B'. */
    if (format == NULL) return 'B';
    /* One prefix at most is skipped, and only one that agrees with this machine's order. On a
       little-endian machine '<h' gives 'h', while '>h' keeps its '>' and fails the length test
       below. */
    if (*format == '@' || *format == '=') format++;
#if PY_LITTLE_ENDIAN
    else if (*format == '<') format++;
#else
    else if (*format == '>' || *format == '!') format++;
#endif
    /* Exactly one character may remain: 'h' passes, while an empty format, a repeat such as '2h'
       or a structure such as 'hh' returns 0, which matches none of the codes in format_of. */
    if (format[0] == '\0' || format[1] != '\0') return 0;
    return format[0];
}

/* Whether obj holds raw bytes, which are a .sam's signed samples: bytes,
 * bytearray, a memory map, or a memoryview of one of them. Other buffers of
 * unsigned bytes (a numpy uint8 array, array('B')) hold numbers 0 to 255,
 * which are not the encoder's samples. */
static int raw_bytes(PyObject *obj) {
    /* A memoryview is judged by the object it was made from, since its own format is 'B' over
       bytes and over a numpy uint8 array alike. A view with no such object behind it is not taken
       as raw. */
    if (PyMemoryView_Check(obj)) {
        PyObject *base = PyMemoryView_GET_BASE(obj);
        if (base == NULL) return 0;
        obj = base;
    }
    /* The mmap type belongs to a separate module and has no check macro in the C API, so it is
       recognised by its type name. */
    return PyBytes_Check(obj) || PyByteArray_Check(obj) || strcmp(Py_TYPE(obj)->tp_name, "mmap.mmap") == 0;
}

static int format_of(PyObject *obj, const Py_buffer *view, ombrisk_format *format) {
    /* The letter alone does not settle the width: 'l' is 4 bytes on some platforms and 8 on
       others. Each case therefore tests itemsize too, and an 8-byte 'l' is refused rather than
       read as int32. */
    const char code = item_code(view->format);
    const Py_ssize_t size = view->itemsize;
    if ((code == 'b' || code == 'c' || (code == 'B' && raw_bytes(obj))) && size == 1) *format = OMBRISK_FORMAT_INT8;
    else if (code == 'h' && size == 2) *format = OMBRISK_FORMAT_INT16;
    else if ((code == 'i' || code == 'l') && size == 4) *format = OMBRISK_FORMAT_INT32;
    else if (code == 'f' && size == 4) *format = OMBRISK_FORMAT_FLOAT32;
    else if (code == 'd' && size == 8) *format = OMBRISK_FORMAT_FLOAT64;
    else {
        PyErr_Format(PyExc_TypeError,
                     "samples of item format '%.20s' (%zd bytes) are not taken: signed 8-bit bytes (or raw bytes), "
                     "int16, int32, float32 or float64",
                     view->format != NULL ? view->format : "B", size);
        return -1;
    }
    return 0;
}

/* Takes hold of obj's samples; -1 with an exception set when they cannot be. */
static int get_samples(PyObject *obj, samples_in *in) {
    /* Zeroing sets held to 0 before anything can fail. When this function returns -1 nothing is
       left held, so callers return at once; after 0 they owe one release_samples. */
    memset(in, 0, sizeof *in);
    if (PyUnicode_Check(obj) || !PyObject_CheckBuffer(obj)) {
        PyErr_Format(PyExc_TypeError,
                     "samples must be a buffer (bytes, bytearray, array.array, a numpy array), not %.100s",
                     Py_TYPE(obj)->tp_name);
        return -1;
    }
    /* PyBUF_FORMAT asks for the item format, without which wider items could not be told from
       bytes. The contiguous request also has shape filled in, which the two-dimensional case
       reads, and rules out strided views such as array[::2]. */
    if (PyObject_GetBuffer(obj, &in->view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) < 0) {
        /* The exporter's own exception, often a BufferError, is dropped so that callers see one
           kind of error for samples that cannot be taken. */
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "samples must be a C-contiguous buffer: this %.100s is not one",
                     Py_TYPE(obj)->tp_name);
        return -1;
    }
    in->held = 1;
    if (format_of(obj, &in->view, &in->format) < 0) goto fail;
    /* A zero-dimensional buffer passes only with one-byte items, and then counts as a single
       frame. For one dimension, 8 bytes of int16 give 8 / 2 = 4 frames. */
    if (in->view.ndim == 1 || (in->view.ndim == 0 && in->view.itemsize == 1)) {
        in->frames = (size_t)(in->view.len / in->view.itemsize);
        in->channels = 1;
    } else if (in->view.ndim == 2) {
        in->frames = (size_t)in->view.shape[0];
        in->channels = (size_t)in->view.shape[1];
        /* Frames without channels have no value to average, so a shape like (5, 0) is an error,
           while (0, 0) is simply an empty sample. */
        if (in->channels == 0 && in->frames > 0) {
            raise_status(OMBRISK_ERROR_ARGUMENT, "samples of no channels");
            goto fail;
        }
    } else {
        PyErr_Format(PyExc_ValueError, "samples must be one-dimensional or frames by channels, not %d-dimensional",
                     in->view.ndim);
        goto fail;
    }
    if (in->channels == 0) in->channels = 1; /* no frames: nothing to average */
    return 0;
fail:
    release_samples(in);
    return -1;
}

/* Whether the samples are the encoder's own, used as they are. */
static int plain(const samples_in *in) { return in->format == OMBRISK_FORMAT_INT8 && in->channels == 1; }

/* Room for the converted samples (NULL for plain ones, or for none), or NULL
 * with MemoryError set (then *failed is 1). */
static int8_t *conversion_room(const samples_in *in, int *failed) {
    *failed = 0;
    /* NULL has two meanings here, no room needed and no memory, and only failed tells them apart.
       Callers have to test it before going on, because eight_bits takes NULL to mean that the
       buffer can be used as it stands. */
    if (plain(in) || in->frames == 0) return NULL;
    /* One byte a frame is enough, as averaging the channels leaves one 8-bit sample for each
       frame. Memory from the raw allocator has to go back through PyMem_RawFree. */
    int8_t *room = PyMem_RawMalloc(in->frames);
    if (room == NULL) {
        *failed = 1;
        raise_status(OMBRISK_ERROR_MEMORY, NULL);
    }
    return room;
}

/* The 8-bit samples, converted into room when they are not so already. Runs
 * without the interpreter's lock. */
static const int8_t *eight_bits(const samples_in *in, int8_t *room, ombrisk_status *status) {
    *status = OMBRISK_OK;
    /* With no room the result points into the caller's buffer, so the view may be released only
       after the library has finished with the samples. */
    if (room == NULL) return (const int8_t *)in->view.buf;
    *status = ombrisk_convert(in->format, in->view.buf, in->frames, in->channels, room, in->frames, NULL);
    return room;
}

/* ------------------------------------------------------------ encode */

/* What the progress callback needs: the caller's callable (or NULL) and the
 * thread state saved when the lock was let go. */
typedef struct {
    /* Borrowed: encode's arguments keep the callable alive for the whole call, so it is neither
       counted nor released here. */
    PyObject *callable;
    /* Kept here rather than in a local of encode, because progress_hook has to restore this state
       and then store the one it saves again. */
    PyThreadState *state;
} progress_ctx;

/* Between chunks: the lock back, a pending signal handled (Ctrl+C raises
 * KeyboardInterrupt here on the main thread), the caller's callable called,
 * and the lock let go again. An exception stops the encoding and stays set
 * for encode to raise. */
static int progress_hook(void *user, uint64_t done, uint64_t total) {
    /* Has to be entered on the thread that called encode, with the interpreter's lock let go,
       since the saved thread state belongs to that thread. */
    progress_ctx *ctx = user;
    PyEval_RestoreThread(ctx->state);
    /* Signals are checked even without a callable, which is why encode installs the hook every
       time: Ctrl+C can then stop a long encoding between chunks. */
    int stop = PyErr_CheckSignals() < 0;
    if (!stop && ctx->callable != NULL) {
        /* "KK" passes both counts as unsigned 64-bit integers, hence the casts to the exact type
           that the variable arguments are read as. What the callable returns is dropped; only an
           exception stops the work. */
        PyObject *result = PyObject_CallFunction(ctx->callable, "KK", (unsigned long long)done, (unsigned long long)total);
        if (result == NULL)
            stop = 1;
        else
            Py_DECREF(result);
    }
    /* The lock goes back on the failing path as well, because the library carries on without it
       and encode restores this same state after ombrisk_encode returns. */
    ctx->state = PyEval_SaveThread();
    return stop;
}

PyDoc_STRVAR(encode_doc,
"encode(samples, *, effort=2, layout='straight', filter=False, progress=None)\n--\n\n"
"Pack a whole sample into records, the bytes ombrisk-pack writes for the\n"
"same samples and options (effort=0 is its --classic).\n\n"
"samples: any C-contiguous buffer. Buffers of 8-bit items (bytes, bytearray,\n"
"  array('b'), a numpy int8 array) are the signed 8-bit samples themselves;\n"
"  unsigned ones (a numpy uint8 array, array('B')) are refused.\n"
"  Buffers of int16, int32, float32 or float64 items (array.array, numpy),\n"
"  one-dimensional or frames by channels, are converted as ombrisk-pack\n"
"  converts an audio file: channels averaged, integers as fractions of their\n"
"  full scale, floats as they are (full scale 1.0), rounded to the nearest\n"
"  8-bit value, halves upward, and clipped.\n"
"effort: 0 the classic training, 1 to 3 the refined one.\n"
"layout: 'straight' (.vcs) or 'interleaved' (.vce).\n"
"filter: low-pass the samples before quantizing.\n"
"progress: called as progress(chunks_done, chunks_total) after each chunk;\n"
"  an exception raised in it (KeyboardInterrupt included) stops the encoding\n"
"  and is raised from encode.\n\n"
"Returns 9216 bytes for every chunk of 32768 samples (a short last chunk is\n"
"completed with zeros); b'' for no samples. The interpreter's lock is let go\n"
"while the library works, so threads encode at once.\n\n"
"Raises TypeError for samples of a type or format it does not take,\n"
"ValueError for an option out of range, MemoryError when memory runs out.");

static PyObject *encode(PyObject *self, PyObject *args, PyObject *kwargs) {
    (void)self;
    static char *keywords[] = {"samples", "effort", "layout", "filter", "progress", NULL};
    PyObject *obj, *layout = NULL, *callable = Py_None;
    int effort = 2, filter = 0;
    /* Everything after $ is keyword-only. obj, layout and callable are borrowed references, and p
       turns any object into 0 or 1 by its truth. */
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$iOpO:encode", keywords, &obj, &effort, &layout, &filter,
                                     &callable))
        return NULL;
    /* The callable and the options are checked before the buffer is taken, so these early returns
       have nothing to release. */
    if (callable != Py_None && !PyCallable_Check(callable)) {
        PyErr_Format(PyExc_TypeError, "progress must be callable or None, not %.100s", Py_TYPE(callable)->tp_name);
        return NULL;
    }
    ombrisk_options options;
    if (make_options(effort, layout, filter, &options) < 0) return NULL;
    samples_in in;
    if (get_samples(obj, &in) < 0) return NULL;

    const size_t need = ombrisk_packed_size(in.frames);
    /* A bytes object's length is a signed Py_ssize_t, so a larger size has to be stopped before
       the cast below could turn it negative. */
    if (need > (size_t)PY_SSIZE_T_MAX) {
        release_samples(&in);
        return raise_status(OMBRISK_ERROR_MEMORY, "the packed sample would not fit in memory");
    }
    /* The records are written directly into this object's storage. Bytes are immutable to Python
       code, and filling them is allowed only because the object is new and nothing else refers to
       it yet. */
    PyObject *packed = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)need);
    int failed;
    /* failed is set only when conversion_room runs. The test below therefore looks at packed
       first, and || keeps failed from being read when packed is NULL. */
    int8_t *room = packed != NULL ? conversion_room(&in, &failed) : NULL;
    if (packed == NULL || failed) {
        Py_XDECREF(packed);
        release_samples(&in);
        return NULL;
    }
    progress_ctx ctx = {callable != Py_None ? callable : NULL, NULL};
    options.progress = progress_hook;
    options.user = &ctx;
    size_t written = 0;
    ombrisk_status status;
    /* Called directly instead of through Py_BEGIN_ALLOW_THREADS, whose saved state sits in a
       hidden local that progress_hook could not reach. No Python object may be touched from here
       until the restore, except inside the hook. */
    ctx.state = PyEval_SaveThread();
    const int8_t *samples = eight_bits(&in, room, &status);
    /* A failed conversion leaves its status in place and skips the encoder, so both steps share
       the error path below. */
    if (status == OMBRISK_OK)
        status = ombrisk_encode(&options, samples, in.frames, (uint8_t *)PyBytes_AS_STRING(packed), need, &written);
    /* ctx.state is read again here because each call of the hook has replaced it. */
    PyEval_RestoreThread(ctx.state);
    /* room is NULL for samples used in place, and PyMem_RawFree does nothing then. */
    PyMem_RawFree(room);
    release_samples(&in);
    if (status != OMBRISK_OK) {
        Py_DECREF(packed);
        /* After an abort the exception from the signal handler or the callable is already set.
           Returning NULL alone passes it on, where raise_status would replace it with a
           RuntimeError. */
        if (status == OMBRISK_ERROR_ABORTED && PyErr_Occurred()) return NULL;
        return raise_status(status, NULL);
    }
    return packed;
}

/* ------------------------------------------------------------ convert */

PyDoc_STRVAR(convert_doc,
"convert(samples, /)\n--\n\n"
"The signed 8-bit samples encode packs for these samples, as bytes: one a\n"
"frame, converted as ombrisk-pack converts an audio file (channels averaged,\n"
"integers as fractions of their full scale, floats as they are, rounded to\n"
"the nearest 8-bit value, halves upward, and clipped). 8-bit buffers of one\n"
"channel come back as they are. Takes what encode takes.");

static PyObject *convert(PyObject *self, PyObject *obj) {
    (void)self;
    samples_in in;
    if (get_samples(obj, &in) < 0) return NULL;
    /* frames is a size_t while bytes lengths are signed, so the range is checked before the cast. */
    if (in.frames > (size_t)PY_SSIZE_T_MAX) {
        release_samples(&in);
        return raise_status(OMBRISK_ERROR_MEMORY, NULL);
    }
    /* The conversion writes straight into the result, so unlike encode this needs no separate
       room. */
    PyObject *out = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)in.frames);
    if (out == NULL) {
        release_samples(&in);
        return NULL;
    }
    /* The memcpy branch sets no status, so it has to start out as success. */
    ombrisk_status status = OMBRISK_OK;
    int8_t *to = (int8_t *)PyBytes_AS_STRING(out);
    Py_BEGIN_ALLOW_THREADS
    if (plain(&in))
        memcpy(to, in.view.buf, in.frames);
    else
        status = ombrisk_convert(in.format, in.view.buf, in.frames, in.channels, to, in.frames, NULL);
    Py_END_ALLOW_THREADS
    release_samples(&in);
    if (status != OMBRISK_OK) {
        Py_DECREF(out);
        return raise_status(status, NULL);
    }
    return out;
}

/* ------------------------------------------------------------ decode */

PyDoc_STRVAR(decode_doc,
"decode(packed, *, layout='straight', length=None)\n--\n\n"
"Decode whole records into signed 8-bit samples, as ombrisk-unpack does:\n"
"32768 samples a record, the last chunk's zero completion included, cut to\n"
"length samples when length is given.\n\n"
"packed: any C-contiguous bytes-like object, a whole number of 9216-byte\n"
"  records (else ValueError).\n"
"layout: the layout the records were packed with, 'straight' or\n"
"  'interleaved' (the records do not say).\n"
"length: the sample's length, at most what the records hold (else\n"
"  ValueError).");

static PyObject *decode(PyObject *self, PyObject *args, PyObject *kwargs) {
    (void)self;
    static char *keywords[] = {"packed", "layout", "length", NULL};
    PyObject *obj, *layout_obj = NULL, *length_obj = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$OO:decode", keywords, &obj, &layout_obj, &length_obj))
        return NULL;
    ombrisk_layout layout;
    if (parse_layout(layout_obj, &layout) < 0) return NULL;
    /* -1 stands for no length given; negative values from the caller are refused below, so the two
       cannot be confused. */
    Py_ssize_t length = -1;
    if (length_obj != Py_None) {
        if (!PyIndex_Check(length_obj)) {
            PyErr_Format(PyExc_TypeError, "length must be an int or None, not %.100s", Py_TYPE(length_obj)->tp_name);
            return NULL;
        }
        /* PyNumber_AsSsize_t returns -1 both for the number -1 and for a failure, so
           PyErr_Occurred tells them apart. Ints too large for Py_ssize_t raise OverflowError, not
           ValueError. */
        length = PyNumber_AsSsize_t(length_obj, PyExc_OverflowError);
        if (length == -1 && PyErr_Occurred()) return NULL;
        if (length < 0) return raise_status(OMBRISK_ERROR_ARGUMENT, "length must not be negative");
    }
    if (PyUnicode_Check(obj) || !PyObject_CheckBuffer(obj)) {
        PyErr_Format(PyExc_TypeError, "packed must be a bytes-like object, not %.100s", Py_TYPE(obj)->tp_name);
        return NULL;
    }
    Py_buffer view;
    /* No item format is asked for: only the byte count matters, so an array of wider items is read
       as the bytes it occupies. */
    if (PyObject_GetBuffer(obj, &view, PyBUF_C_CONTIGUOUS) < 0) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "packed must be a C-contiguous buffer: this %.100s is not one", Py_TYPE(obj)->tp_name);
        return NULL;
    }
    const size_t size = (size_t)view.len;
    /* Zero bytes pass this test and decode to an empty result, for which any length above 0 is
       refused below. */
    if (size % OMBRISK_RECORD != 0) {
        char detail[120];
        snprintf(detail, sizeof detail, "%zu bytes are not whole records of %d bytes", size, OMBRISK_RECORD);
        PyBuffer_Release(&view);
        return raise_status(OMBRISK_ERROR_SIZE, detail);
    }
    size_t records = size / OMBRISK_RECORD;
    if (length >= 0) {
        if ((size_t)length > records * (size_t)OMBRISK_CHUNK) {
            char detail[120];
            snprintf(detail, sizeof detail, "length %zd is more than the %zu samples %zu records hold", length,
                     records * (size_t)OMBRISK_CHUNK, records);
            PyBuffer_Release(&view);
            return raise_status(OMBRISK_ERROR_ARGUMENT, detail);
        }
        /* Rounds up to whole records: a length of 40000 gives (40000 + 32767) / 32768 = 2, so a
           third record would not be decoded. A length of 0 gives 0 records. */
        records = ((size_t)length + OMBRISK_CHUNK - 1) / OMBRISK_CHUNK;  /* only the records length needs */
    }
    const size_t count = records * OMBRISK_CHUNK;
    if (count > (size_t)PY_SSIZE_T_MAX) {
        PyBuffer_Release(&view);
        return raise_status(OMBRISK_ERROR_MEMORY, "the decoded sample would not fit in memory");
    }
    /* Sized for whole chunks, because the decoder writes complete records; for a length of 40000
       that is 65536 bytes, cut down at the end. */
    PyObject *samples = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)count);
    if (samples == NULL) {
        PyBuffer_Release(&view);
        return NULL;
    }
    size_t written = 0;
    ombrisk_status status;
    Py_BEGIN_ALLOW_THREADS
    status = ombrisk_decode(layout, (const uint8_t *)view.buf, records * OMBRISK_RECORD,
                            (int8_t *)PyBytes_AS_STRING(samples), count, &written);
    Py_END_ALLOW_THREADS
    PyBuffer_Release(&view);
    if (status != OMBRISK_OK) {
        Py_DECREF(samples);
        return raise_status(status, NULL);
    }
    /* The resize may move the object, hence the address of samples. If it fails it has already
       freed the object and set samples to NULL, so there is nothing left to release. */
    if (length >= 0 && (size_t)length < count && _PyBytes_Resize(&samples, length) < 0) return NULL;
    return samples;
}

/* ------------------------------------------------------------ sizes, versions */

/* A count from a Python int: TypeError for another type, ValueError when negative. */
static int count_of(PyObject *obj, const char *name, unsigned long long *count) {
    if (!PyIndex_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int, not %.100s", name, Py_TYPE(obj)->tp_name);
        return -1;
    }
    /* Turns any object with __index__, a numpy integer for example, into a real int, which the
       comparison and the conversion below work on. */
    PyObject *index = PyNumber_Index(obj);
    if (index == NULL) return -1;
    PyObject *zero = PyLong_FromLong(0);
    /* The sign is tested separately because PyLong_AsUnsignedLongLong would raise OverflowError
       for a negative number instead of ValueError. The result is 1 for negative, 0 otherwise and
       -1 on failure, when an exception is already set. */
    const int negative = zero != NULL ? PyObject_RichCompareBool(index, zero, Py_LT) : -1;
    Py_XDECREF(zero);
    if (negative != 0) {
        Py_DECREF(index);
        if (negative > 0) {
            char detail[80];
            snprintf(detail, sizeof detail, "%s must not be negative", name);
            raise_status(OMBRISK_ERROR_ARGUMENT, detail);
        }
        return -1;
    }
    *count = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    /* The largest unsigned 64-bit value is also the error return, so it counts as a failure only
       when an exception is set; 2**64 - 1 itself is accepted. */
    return *count == (unsigned long long)-1 && PyErr_Occurred() ? -1 : 0;
}

PyDoc_STRVAR(packed_size_doc,
"packed_size(samples, /)\n--\n\n"
"The bytes encode makes of that many samples: 9216 for every chunk of\n"
"32768 samples begun, 0 for none.");

static PyObject *packed_size(PyObject *self, PyObject *arg) {
    (void)self;
    unsigned long long samples;
    if (count_of(arg, "samples", &samples) < 0) return NULL;
    const size_t size = ombrisk_packed_size(samples);
    /* SIZE_MAX is the value that stands for a size that cannot be represented, so it becomes an
       exception and not a number. */
    if (size == SIZE_MAX) {
        PyErr_SetString(PyExc_OverflowError, "the packed size does not fit in a size_t");
        return NULL;
    }
    return PyLong_FromSize_t(size);
}

PyDoc_STRVAR(decoded_size_doc,
"decoded_size(packed_bytes, /)\n--\n\n"
"The samples decode makes of that many packed bytes: 32768 for every\n"
"record of 9216 bytes; 0 when the bytes are not a whole number of records.");

static PyObject *decoded_size(PyObject *self, PyObject *arg) {
    (void)self;
    unsigned long long bytes;
    if (count_of(arg, "packed_bytes", &bytes) < 0) return NULL;
    /* 18432 bytes are 2 records and give 65536, while 18433 bytes give 0 without an exception,
       unlike decode, which raises for such a size. */
    if (bytes % OMBRISK_RECORD != 0) return PyLong_FromLong(0);
    /* Computed as a Python int: the count of any size of bytes. */
    PyObject *records = PyLong_FromUnsignedLongLong(bytes / OMBRISK_RECORD);
    PyObject *chunk = PyLong_FromLong(OMBRISK_CHUNK);
    /* Multiplied only if both factors were made; otherwise the exception already set goes out with
       the NULL. */
    PyObject *samples = records != NULL && chunk != NULL ? PyNumber_Multiply(records, chunk) : NULL;
    Py_XDECREF(records);
    Py_XDECREF(chunk);
    return samples;
}

PyDoc_STRVAR(library_version_doc,
"library_version()\n--\n\n"
"The linked libombrisk's version as 'major.minor.patch'.");

static PyObject *library_version(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    /* The library packs its version into decimal pairs: 10203 would be split into 1, 2 and 3,
       shown as 1.2.3. */
    const unsigned v = ombrisk_version();
    return PyUnicode_FromFormat("%u.%u.%u", v / 10000, v / 100 % 100, v % 100);
}

/* ------------------------------------------------------------ Encoder */

typedef struct {
    PyObject_HEAD
    ombrisk_encoder *encoder;
    /* Needed because encode_chunk lets the interpreter's lock go, so that lock no longer keeps two
       threads out of the same encoder. */
    PyThread_type_lock lock; /* one thread in the encoder at a time */
    /* Copies of the options the encoder was made with, kept for the getters and the repr; changing
       them would not change the encoder. */
    int effort, filter;
    ombrisk_layout layout;
} EncoderObject;

PyDoc_STRVAR(encoder_doc,
"Encoder(*, effort=2, layout='straight', filter=False)\n--\n\n"
"An encoder fed one sample's chunks in order, for a sample read piece by\n"
"piece: encode_chunk packs each chunk into one record. It carries from\n"
"chunk to chunk what one sample carries (the low-pass filter's state, the\n"
"classic training's generator), so the records it makes are the ones\n"
"encode makes of the whole sample. Options as for encode.\n\n"
"Threads: one Encoder is used by one thread at a time (a second thread\n"
"waits for the first); distinct Encoders run at once.");

static PyObject *encoder_new(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
    static char *keywords[] = {"effort", "layout", "filter", NULL};
    PyObject *layout = NULL;
    int effort = 2, filter = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$iOp:Encoder", keywords, &effort, &layout, &filter)) return NULL;
    ombrisk_options options;
    if (make_options(effort, layout, filter, &options) < 0) return NULL;
    /* tp_alloc fills the object with zeros, so lock and encoder are null until set. The error
       paths below rely on this when they drop a half-made object through encoder_dealloc. */
    EncoderObject *self = (EncoderObject *)type->tp_alloc(type, 0);
    if (self == NULL) return NULL;
    self->effort = options.effort;
    self->filter = options.filter;
    self->layout = options.layout;
    self->lock = PyThread_allocate_lock();
    if (self->lock == NULL) {
        Py_DECREF(self);
        return raise_status(OMBRISK_ERROR_MEMORY, NULL);
    }
    ombrisk_status status;
    Py_BEGIN_ALLOW_THREADS
    status = ombrisk_encoder_new(&options, &self->encoder);
    Py_END_ALLOW_THREADS
    if (status != OMBRISK_OK) {
        Py_DECREF(self);
        return raise_status(status, NULL);
    }
    return (PyObject *)self;
}

static void encoder_dealloc(EncoderObject *self) {
    ombrisk_encoder_free(self->encoder);
    /* The lock is null when its allocation failed in encoder_new. No Python references are held in
       the object, so there are none to drop here. */
    if (self->lock != NULL) PyThread_free_lock(self->lock);
    Py_TYPE(self)->tp_free((PyObject *)self);
}

PyDoc_STRVAR(encode_chunk_doc,
"encode_chunk($self, samples, /)\n--\n\n"
"Pack the sample's next chunk into one record of 9216 bytes. samples as\n"
"for encode: 1 to 32768 of them (frames), fewer than 32768 only for the\n"
"sample's last chunk, which is completed with zeros.");

static PyObject *encoder_encode_chunk(EncoderObject *self, PyObject *obj) {
    samples_in in;
    if (get_samples(obj, &in) < 0) return NULL;
    /* Both ends are included: 1 and 32768 frames pass, 0 and 32769 do not. An empty chunk is an
       error here, though encode accepts an empty sample. */
    if (in.frames < 1 || in.frames > OMBRISK_CHUNK) {
        char detail[100];
        snprintf(detail, sizeof detail, "a chunk is 1 to %d samples, not %zu", OMBRISK_CHUNK, in.frames);
        release_samples(&in);
        return raise_status(OMBRISK_ERROR_ARGUMENT, detail);
    }
    PyObject *record = PyBytes_FromStringAndSize(NULL, OMBRISK_RECORD);
    int failed;
    int8_t *room = record != NULL ? conversion_room(&in, &failed) : NULL;
    if (record == NULL || failed) {
        Py_XDECREF(record);
        release_samples(&in);
        return NULL;
    }
    /* The encoder's lock is taken after the interpreter's is let go, and released before that one
       is taken back, so no thread waits for one while holding the other. Waiting with the
       interpreter's lock held would stall all Python threads until the other chunk was done. */
    ombrisk_status status;
    Py_BEGIN_ALLOW_THREADS
    PyThread_acquire_lock(self->lock, WAIT_LOCK);
    const int8_t *samples = eight_bits(&in, room, &status);
    if (status == OMBRISK_OK)
        status = ombrisk_encode_chunk(self->encoder, samples, in.frames, (uint8_t *)PyBytes_AS_STRING(record));
    /* Reached after a failed conversion too, as the code above only skips the encoding; a return
       before this point would leave later callers waiting for good. */
    PyThread_release_lock(self->lock);
    Py_END_ALLOW_THREADS
    PyMem_RawFree(room);
    release_samples(&in);
    if (status != OMBRISK_OK) {
        Py_DECREF(record);
        return raise_status(status, NULL);
    }
    return record;
}

static PyObject *encoder_repr(EncoderObject *self) {
    return PyUnicode_FromFormat("ombrisk.Encoder(effort=%d, layout='%s', filter=%s)", self->effort,
                                self->layout == OMBRISK_INTERLEAVED ? "interleaved" : "straight",
                                self->filter ? "True" : "False");
}

static PyObject *encoder_effort(EncoderObject *self, void *unused) {
    (void)unused;
    return PyLong_FromLong(self->effort);
}
static PyObject *encoder_layout(EncoderObject *self, void *unused) {
    (void)unused;
    return PyUnicode_FromString(self->layout == OMBRISK_INTERLEAVED ? "interleaved" : "straight");
}
static PyObject *encoder_filter(EncoderObject *self, void *unused) {
    (void)unused;
    return PyBool_FromLong(self->filter);
}

static PyMethodDef encoder_methods[] = {
    {"encode_chunk", (PyCFunction)encoder_encode_chunk, METH_O, encode_chunk_doc},
    {NULL, NULL, 0, NULL},
};

/* The setters are NULL, which makes the attributes read-only: assigning to one raises
   AttributeError. */
static PyGetSetDef encoder_getset[] = {
    {"effort", (getter)encoder_effort, NULL, "The training's effort, 0 to 3.", NULL},
    {"layout", (getter)encoder_layout, NULL, "'straight' or 'interleaved'.", NULL},
    {"filter", (getter)encoder_filter, NULL, "Whether the low-pass filter runs first.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

/* Py_TPFLAGS_BASETYPE is not among the flags, so Python code cannot subclass Encoder. Slots left
   out here are filled in by PyType_Ready. */
static PyTypeObject EncoderType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "ombrisk.Encoder",
    .tp_basicsize = sizeof(EncoderObject),
    .tp_dealloc = (destructor)encoder_dealloc,
    .tp_repr = (reprfunc)encoder_repr,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = encoder_doc,
    .tp_methods = encoder_methods,
    .tp_getset = encoder_getset,
    .tp_new = encoder_new,
};

/* ------------------------------------------------------------ module */

static PyMethodDef methods[] = {
    {"encode", (PyCFunction)(void (*)(void))encode, METH_VARARGS | METH_KEYWORDS, encode_doc},
    {"decode", (PyCFunction)(void (*)(void))decode, METH_VARARGS | METH_KEYWORDS, decode_doc},
    {"convert", convert, METH_O, convert_doc},
    {"packed_size", packed_size, METH_O, packed_size_doc},
    {"decoded_size", decoded_size, METH_O, decoded_size_doc},
    {"library_version", library_version, METH_NOARGS, library_version_doc},
    {NULL, NULL, 0, NULL},
};

/* The -1 says that the module keeps its state in globals, such as the static EncoderType, and not
   in memory of its own for each module object. */
static struct PyModuleDef module = {
    PyModuleDef_HEAD_INIT, "ombrisk._ombrisk", "libombrisk's encoder and decoder (see the ombrisk package).", -1, methods,
    NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__ombrisk(void) {
    /* Has to come before the type is used or added to the module, as it fills in inherited slots
       and builds the type's dictionary. */
    if (PyType_Ready(&EncoderType) < 0) return NULL;
    PyObject *m = PyModule_Create(&module);
    if (m == NULL) return NULL;
    /* PyModule_AddObject takes over one reference when it succeeds, so the module is given its
       own. */
    Py_INCREF(&EncoderType);
    if (PyModule_AddObject(m, "Encoder", (PyObject *)&EncoderType) < 0 ||
        PyModule_AddIntConstant(m, "CHUNK", OMBRISK_CHUNK) < 0 || PyModule_AddIntConstant(m, "RECORD", OMBRISK_RECORD) < 0 ||
        PyModule_AddStringConstant(m, "__version__", HEADER_VERSION) < 0) {
        Py_DECREF(m);
        return NULL;
    }
    return m;
}
