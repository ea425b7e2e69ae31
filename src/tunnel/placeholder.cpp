// Replaced as soon as this folder gets its first unit.
