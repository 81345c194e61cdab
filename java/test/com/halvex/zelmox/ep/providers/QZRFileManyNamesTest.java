package com.halvex.zelmox.ep.providers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;

import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * A long array in one call: every name is described under -Xcheck:jni, which warns (and so fails
 * the run) when a native method keeps more local references alive than the JVM granted it. The
 * wrapper lowers the trace level, so the run does not write millions of records.
 */
class QZRFileManyNamesTest {
    @TempDir
    Path dir;

    @Test
    void oneHundredThousandNamesInOneCall() throws Exception {
        Path a = Files.writeString(dir.resolve("a"), "123456789");
        Path sub = Files.createDirectory(dir.resolve("sub"));
        String[] names = new String[100_000];
        for (int i = 0; i < names.length; i++) {
            names[i] = new String((i % 2 == 0 ? a : sub).toString());
        }
        final int[] calls = {0};
        QZRFile target = new QZRFile() {
            @Override
            public void fillData(String fileName, String owner, String group, String mode, int modeBits, long size,
                    long atime, long mtime, long ctime, long crc) {
                int i = calls[0]++;
                assertSame(names[i], fileName);
                assertEquals(i % 2 == 0 ? 0xCBF43926L : 0L, crc);
            }
        };
        target.getValues(target, names);
        assertEquals(names.length, calls[0]);
    }
}
