INSERT INTO t (a, b, Day) VALUES ('12', 'x', '31.12.2003'); INSERT INTO t (a) SELECT x FROM u WHERE y = :p; UPDATE t SET a = a + 1, t.b = Upper(b) || 'x' WHERE c <> :m /* c */
