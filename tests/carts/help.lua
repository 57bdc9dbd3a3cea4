-- The help text of five topics, printed headless: a page pair, an operator in two pages, a
-- topic in the wrong case, a topic in angle brackets and a given page.
help("sfx")
help("~=")
help("Sqrt")
help("<gfx>")
help("cls")
