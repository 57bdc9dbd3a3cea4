// The script engine (placeholder until the engine lands).
