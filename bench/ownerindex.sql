/* A server whose relation table is indexed by its owner only: every index of the table behind
   LINKS2USER goes inactive but its key and its owner (IDUSER) index. Run as the database's
   owner or SYSDBA by the benchmark scripts. */
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE n VARCHAR(63);
BEGIN
  FOR SELECT TRIM(i.RDB$INDEX_NAME) FROM RDB$INDICES i
      JOIN RDB$VIEW_RELATIONS v ON v.RDB$VIEW_NAME = 'LINKS2USER' AND v.RDB$RELATION_NAME = i.RDB$RELATION_NAME
      WHERE NOT EXISTS (SELECT 1 FROM RDB$RELATION_CONSTRAINTS c WHERE c.RDB$INDEX_NAME = i.RDB$INDEX_NAME)
        AND EXISTS (SELECT 1 FROM RDB$INDEX_SEGMENTS s
                    WHERE s.RDB$INDEX_NAME = i.RDB$INDEX_NAME AND TRIM(s.RDB$FIELD_NAME) <> 'IDUSER')
      INTO :n DO
    EXECUTE STATEMENT 'ALTER INDEX "' || n || '" INACTIVE';
END^
SET TERM ; ^
COMMIT;
