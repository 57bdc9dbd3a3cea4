// The console application: the library's hooks (placeholder until the application lands).
