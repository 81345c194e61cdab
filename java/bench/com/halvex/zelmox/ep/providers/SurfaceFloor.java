package com.halvex.zelmox.ep.providers;

import java.io.File;
import java.lang.reflect.Constructor;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.function.LongSupplier;

/**
 * The provider classes loaded a second time, in a class loader of their own whose native
 * libraries come from the folder of the surface floors (bench/surface/): libraries with our file
 * names and native methods that read the same kernel files and make the JNI calls the Java
 * surface asks for, and nothing more. The same Java code then runs against our libraries (the
 * application's loader) and against the floors (this one) in one JVM, so the two are timed
 * alternately under the same load.
 *
 * <p>bench.sh passes the folder as the system property qzr.surface; without it there is no
 * surface floor and {@link #round} answers null.
 */
final class SurfaceFloor extends URLClassLoader {
    private static SurfaceFloor instance;

    private final File dir;

    private SurfaceFloor(URL[] path, File dir) {
        super("surface-floor", path, ClassLoader.getPlatformClassLoader());
        this.dir = dir;
    }

    /** Every library from the floors' folder: a floor that is missing fails the load. */
    @Override
    protected String findLibrary(String name) {
        return new File(dir, System.mapLibraryName(name)).getAbsolutePath();
    }

    /** The loader, made at the first call; null when no folder was given. */
    static synchronized SurfaceFloor get() {
        String folder = System.getProperty("qzr.surface", "");
        if (folder.isEmpty()) return null;
        if (instance == null) {
            URL host = QZRMemory.class.getProtectionDomain().getCodeSource().getLocation();
            URL bench = SurfaceFloor.class.getProtectionDomain().getCodeSource().getLocation();
            instance = new SurfaceFloor(new URL[] {host, bench}, new File(folder));
        }
        return instance;
    }

    /**
     * A new `round` (a class that implements LongSupplier) bound to the surface floors: the
     * class as this loader defines it, made through its constructor with these arguments (of
     * classes from java.*, which both loaders share). Null when there is no folder of floors.
     * The class must touch no class of the benchmark that loads a library of its own.
     */
    static LongSupplier round(Class<? extends LongSupplier> round, Object... args) throws Exception {
        SurfaceFloor loader = get();
        return loader == null ? null : make(Class.forName(round.getName(), true, loader), args);
    }

    /** The same round bound to our libraries (the class as the application loaded it). */
    static LongSupplier ours(Class<? extends LongSupplier> round, Object... args) throws Exception {
        return make(round, args);
    }

    private static LongSupplier make(Class<?> cls, Object[] args) throws Exception {
        for (Constructor<?> c : cls.getDeclaredConstructors()) {
            if (c.getParameterCount() == args.length) {
                c.setAccessible(true);
                return (LongSupplier) c.newInstance(args);
            }
        }
        throw new NoSuchMethodException(cls.getName() + " with " + args.length + " arguments");
    }
}
