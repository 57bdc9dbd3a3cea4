-- lua fixture
printh("lua cart █")
