/*
  Years of use for the benchmarks: what one office user gathers in about three years, plus a
  second user beside him so that the per-user views filter real rows. Run by bench/yearsdb.sh
  as the stand-in's owner on a fresh database made from db/schema.sql.

  TUSER1: 1,000 mailings; 1,000,000 sent (70% in mailings) and 300,000 outgoing messages over
  three years; 100,000 received; 100,000 clients in 200 groups (root "Все", "Группа 20000" with
  exactly 20,000 members, "Пустая" with none, 20 departments with 177 subgroups under them);
  250,000 memberships and 50,000 event assignments over 20 events.
  TUSER2: 200,000 sent, 50,000 clients in 20 groups, 100,000 memberships.
*/
SET TERM ^ ;

EXECUTE BLOCK AS
  DECLARE t0 TIMESTAMP;
  DECLARE i INTEGER;
  DECLARE m0 INTEGER;
BEGIN
  t0 = CAST(CURRENT_DATE AS TIMESTAMP);
  m0 = GEN_ID(GEN_RASSYLKI_ID, 0);
  i = 0;
  WHILE (i < 1000) DO
  BEGIN
    INSERT INTO RASSYLKI (IDUSER, NAME, TXTDESC, FLGUSETIME, DTCREATE, DTPLAN, STATUS, FLGREPORT)
      VALUES ('TUSER1', 'Рассылка ' || :i, 'Описание рассылки номер ' || :i, MOD(:i, 3) / 2,
              DATEADD(SECOND, -(1000 - :i) * 94608, :t0), DATEADD(SECOND, -(1000 - :i) * 94608 + 3600, :t0),
              IIF(:i < 985, 2, MOD(:i, 2)), MOD(:i, 2));
    i = i + 1;
  END

  /* Sent: newest first in i, one message every 94 s over three years; mailing k sent its rows
     in the k-th thousandth of that time. */
  i = 0;
  WHILE (i < 1000000) DO
  BEGIN
    INSERT INTO SMSEND (IDUSER, IDSMSOUT, IDRASSYLKI, NOMSENDER, NOMABON, TXTMSG, TXTMSGTYPE, NOMABONFRMT,
                        DTCREATE, DTPLAN, DTSEND, ERRCOUNT, PRIOR, MR, PARTCNT, PARTNOM, REPORTFLG, REPORTDT,
                        SUBMITSTATUS, SUBMITDT, PRICE)
      VALUES ('TUSER1', 0, IIF(MOD(:i, 10) < 7, :m0 + 1000 - :i / 1000, 0), 'OFFICE',
              '7916' || LPAD(MOD(:i * 7, 100000), 7, '0'),
              'Уважаемый клиент, ваш заказ номер ' || :i || ' готов к выдаче. Ждём вас с 9 до 21.', 'R', 'M',
              DATEADD(SECOND, -:i * 94 - 60, :t0), DATEADD(SECOND, -:i * 94 - 60, :t0),
              DATEADD(SECOND, -:i * 94, :t0), MOD(:i, 50) / 49, IIF(MOD(:i, 10) < 7, 0, 1), :i,
              1 + MOD(:i, 13) / 12, 1, MOD(:i, 2), DATEADD(SECOND, -:i * 94 + 30, :t0),
              CASE MOD(:i, 20) WHEN 0 THEN '05' WHEN 1 THEN NULL ELSE '00' END,
              DATEADD(SECOND, -:i * 94 + 5, :t0), 1.25);
    i = i + 1;
  END

  i = 0;
  WHILE (i < 300000) DO
  BEGIN
    INSERT INTO SMSOUT (IDUSER, NOMABON, TXTMSG, NOMABONFRMT, TXTMSGTYPE, IDRASSYLKI, REPORTFLG, STATUS,
                        DTPLAN, PRIOR, ERRCOUNT, PRIM, DTCREATE)
      VALUES ('TUSER1', '7916' || LPAD(MOD(:i * 11, 100000), 7, '0'),
              'Напоминаем о записи номер ' || :i || ' на завтра. Ответьте 1 для подтверждения.', 'M', 'R',
              IIF(MOD(:i, 5) < 4, :m0 + 1000 - :i / 300, 0), MOD(:i, 2),
              CASE MOD(:i, 10) WHEN 0 THEN 9 WHEN 1 THEN 1 WHEN 2 THEN 1 ELSE 0 END,
              DATEADD(SECOND, -:i * 315 + 600, :t0), IIF(MOD(:i, 5) < 4, 0, 1), MOD(:i, 10) / 9, '',
              DATEADD(SECOND, -:i * 315, :t0));
    i = i + 1;
  END

  i = 0;
  WHILE (i < 100000) DO
  BEGIN
    INSERT INTO SMSIN (IDUSER, NOMABON, NOMREADER, DTSEND, DTREAD, TXTMSG, PARTCNT, PARTNOM, FLGOK, SMSC)
      VALUES ('TUSER1', '7916' || LPAD(MOD(:i * 13, 100000), 7, '0'), 'OFFICE',
              DATEADD(SECOND, -:i * 946 - 20, :t0), DATEADD(SECOND, -:i * 946, :t0),
              'Ответ клиента номер ' || :i, 1, 1, 1, '79168999999');
    i = i + 1;
  END

  i = 0;
  WHILE (i < 200000) DO
  BEGIN
    INSERT INTO SMSEND (IDUSER, IDSMSOUT, IDRASSYLKI, NOMSENDER, NOMABON, TXTMSG, TXTMSGTYPE, NOMABONFRMT,
                        DTCREATE, DTPLAN, DTSEND, PARTCNT, PARTNOM, SUBMITSTATUS, PRICE)
      VALUES ('TUSER2', 0, 0, 'SHOP', '7926' || LPAD(MOD(:i * 7, 50000), 7, '0'),
              'Скидка недели номер ' || :i, 'R', 'M',
              DATEADD(SECOND, -:i * 470 - 60, :t0), DATEADD(SECOND, -:i * 470 - 60, :t0),
              DATEADD(SECOND, -:i * 470, :t0), 1, 1, '00', 1.10);
    i = i + 1;
  END
END^

EXECUTE BLOCK AS
  DECLARE k INTEGER;
  DECLARE c0 INTEGER;
  DECLARE g0 INTEGER;
  DECLARE e0 INTEGER;
  DECLARE root INTEGER;
BEGIN
  /* Groups: root, the two named ones, 20 departments, 177 subgroups = 200. */
  g0 = GEN_ID(GEN_GRCLIENTS_ID, 0);
  INSERT INTO GRCLIENTS (IDUSER, NAME, IDROD, GRDESC) VALUES ('TUSER1', 'Все', 0, 'Все клиенты')
    RETURNING ID INTO :root;
  INSERT INTO GRCLIENTS (IDUSER, NAME, IDROD, GRDESC) VALUES ('TUSER1', 'Группа 20000', :root, 'Ровно 20000 клиентов');
  INSERT INTO GRCLIENTS (IDUSER, NAME, IDROD, GRDESC) VALUES ('TUSER1', 'Пустая', :root, 'Без клиентов');
  k = 0;
  WHILE (k < 20) DO
  BEGIN
    INSERT INTO GRCLIENTS (IDUSER, NAME, IDROD, GRDESC) VALUES ('TUSER1', 'Отдел ' || :k, :root, '');
    k = k + 1;
  END
  k = 0;
  WHILE (k < 177) DO
  BEGIN
    INSERT INTO GRCLIENTS (IDUSER, NAME, IDROD, GRDESC)
      VALUES ('TUSER1', 'Подгруппа ' || :k, :g0 + 4 + MOD(:k, 20), '');
    k = k + 1;
  END

  e0 = GEN_ID(GEN_EVENTPLAN_ID, 0);
  k = 0;
  WHILE (k < 20) DO
  BEGIN
    INSERT INTO EVENTPLAN (IDUSER, EVTNAME, ACTSTAT, DTNEXT, DTEND, WHATIF, PERIOD, PERIODADD, TXTMSG)
      VALUES ('TUSER1', 'Событие ' || :k, MOD(:k, 2), DATEADD(DAY, :k + 1, CURRENT_DATE),
              DATEADD(YEAR, 5, CURRENT_DATE), MOD(:k, 2), 'M', 12, 'С днём рождения, [NF]!');
    k = k + 1;
  END

  c0 = GEN_ID(GEN_CLIENTS_ID, 0);
  k = 0;
  WHILE (k < 100000) DO
  BEGIN
    INSERT INTO CLIENTS (IDUSER, NL, NF, NM, PERS, NDEF, MPHONE, EMAIL, POL, DTDAYROJD, FLGNOTMASS, PRIM, SEL)
      VALUES ('TUSER1', 'Фамилия' || :k, 'Имя' || MOD(:k, 300), 'Отчество' || MOD(:k, 100), '', '',
              '7916' || LPAD(:k, 7, '0'), 'client' || :k || '@example.org', IIF(MOD(:k, 2) = 0, 'М', 'Ж'),
              DATEADD(DAY, -7000 - MOD(:k * 37, 20000), CURRENT_DATE), IIF(MOD(:k, 50) = 0, 1, 0), '', 0);
    k = k + 1;
  END

  /* Memberships: every 5th client in "Группа 20000"; every client in two of the 197 other
     groups, the first 30,000 in a third: 20,000 + 200,000 + 30,000 = 250,000. */
  k = 0;
  WHILE (k < 100000) DO
  BEGIN
    IF (MOD(k, 5) = 0) THEN
      INSERT INTO LINKS (IDUSER, RELTYPE, OB1, OB2) VALUES ('TUSER1', 0, :g0 + 2, :c0 + 1 + :k);
    INSERT INTO LINKS (IDUSER, RELTYPE, OB1, OB2)
      VALUES ('TUSER1', 0, IIF(MOD(:k * 7, 197) = 0, :root, :g0 + 3 + MOD(:k * 7, 197)), :c0 + 1 + :k);
    INSERT INTO LINKS (IDUSER, RELTYPE, OB1, OB2)
      VALUES ('TUSER1', 0, :g0 + 4 + MOD(:k * 7 + 13, 197), :c0 + 1 + :k);
    IF (k < 30000) THEN
      INSERT INTO LINKS (IDUSER, RELTYPE, OB1, OB2) VALUES ('TUSER1', 0, :g0 + 4 + MOD(:k * 7 + 26, 197), :c0 + 1 + :k);
    IF (k < 50000) THEN
      INSERT INTO LINKS (IDUSER, RELTYPE, OB1, OB2) VALUES ('TUSER1', 1, :e0 + 1 + MOD(:k, 20), :c0 + 1 + :k);
    k = k + 1;
  END

  /* TUSER2 */
  g0 = GEN_ID(GEN_GRCLIENTS_ID, 0);
  INSERT INTO GRCLIENTS (IDUSER, NAME, IDROD, GRDESC) VALUES ('TUSER2', 'Все', 0, '') RETURNING ID INTO :root;
  k = 0;
  WHILE (k < 19) DO
  BEGIN
    INSERT INTO GRCLIENTS (IDUSER, NAME, IDROD, GRDESC) VALUES ('TUSER2', 'Магазин ' || :k, :root, '');
    k = k + 1;
  END
  c0 = GEN_ID(GEN_CLIENTS_ID, 0);
  k = 0;
  WHILE (k < 50000) DO
  BEGIN
    INSERT INTO CLIENTS (IDUSER, NL, NF, MPHONE, FLGNOTMASS, SEL)
      VALUES ('TUSER2', 'Покупатель' || :k, 'Имя' || MOD(:k, 100), '7926' || LPAD(:k, 7, '0'), 0, 0);
    INSERT INTO LINKS (IDUSER, RELTYPE, OB1, OB2) VALUES ('TUSER2', 0, :g0 + 2 + MOD(:k, 19), :c0 + 1 + :k);
    INSERT INTO LINKS (IDUSER, RELTYPE, OB1, OB2) VALUES ('TUSER2', 0, :g0 + 2 + MOD(:k + 7, 19), :c0 + 1 + :k);
    k = k + 1;
  END
END^

SET TERM ; ^
COMMIT;
