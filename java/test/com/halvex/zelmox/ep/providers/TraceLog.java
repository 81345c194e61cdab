package com.halvex.zelmox.ep.providers;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The trace records the libraries of this JVM wrote to the file named by QZR_TRACE_FILE (the test
 * runner sets it, with QZR_TRACE_LEVEL=3). A test marks the file's end, calls, and reads what came.
 */
public final class TraceLog {
    /** One record: level, component, source path, function, context and the formatted text. */
    public record Entry(int level, String component, String sourcePath, String function, String context, String text) {
        @Override
        public String toString() {
            return level + " " + component + " " + sourcePath + " " + function + " [" + context + "] " + text;
        }
    }

    /** The function name may hold a blank; it ends where the bracketed context begins. */
    private static final Pattern LINE =
            Pattern.compile("\\S+ L(\\d) (\\S+) (\\S+) ([^\\[]+?) \\[([^\\]]*)\\] (.*)");

    private TraceLog() {}

    public static Path file() {
        String f = System.getenv("QZR_TRACE_FILE");
        if (f == null) throw new IllegalStateException("QZR_TRACE_FILE is not set");
        return Path.of(f);
    }

    public static long mark() throws IOException {
        return Files.size(file());
    }

    /** The records written after the mark, in order. */
    public static List<Entry> since(long mark) throws IOException {
        byte[] all = Files.readAllBytes(file());
        String text = new String(all, (int) mark, all.length - (int) mark, StandardCharsets.UTF_8);
        List<Entry> out = new ArrayList<>();
        for (String line : text.split("\n")) {
            if (line.isEmpty()) continue;
            Matcher m = LINE.matcher(line);
            if (!m.matches()) throw new IllegalStateException("not a trace line: " + line);
            out.add(new Entry(Integer.parseInt(m.group(1)), m.group(2), m.group(3), m.group(4), m.group(5), m.group(6)));
        }
        return out;
    }
}
