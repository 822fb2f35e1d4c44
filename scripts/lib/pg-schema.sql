-- The road network schema that trassel reads, as the producing importer lays it out: PostGIS
-- geometries in SRID 4326, GiST indexes on them, btree indexes on the join columns. Columns other
-- than the keys stay nullable so that tests can store the rows a faulty producer would write.

CREATE EXTENSION IF NOT EXISTS postgis;

CREATE TABLE nodes (
    id bigint PRIMARY KEY,
    lat double precision,
    lon double precision,
    geometry geometry(Point, 4326)
);
CREATE INDEX nodes_geometry_idx ON nodes USING gist (geometry);

-- One row per directed edge.
CREATE TABLE routing_edges (
    from_node bigint,
    to_node bigint,
    way_id bigint,
    distance_m real,
    highway_type text,
    speed_limit_kmh smallint,
    is_toll boolean,
    surface text,
    country_code text,
    from_elevation_m real,
    to_elevation_m real
);
CREATE INDEX routing_edges_from_node_idx ON routing_edges (from_node);
CREATE INDEX routing_edges_to_node_idx ON routing_edges (to_node);

-- One row per way.
CREATE TABLE road_segments (
    id bigint PRIMARY KEY,
    geometry geometry(LineString, 4326)
);
CREATE INDEX road_segments_geometry_idx ON road_segments USING gist (geometry);

CREATE TABLE way_nodes (
    way_id bigint,
    node_id bigint,
    sequence_id integer
);
CREATE INDEX way_nodes_node_id_idx ON way_nodes (node_id);
CREATE INDEX way_nodes_way_id_idx ON way_nodes (way_id);

CREATE TABLE addresses (
    lat double precision,
    lon double precision,
    name text,
    street text,
    housenumber text,
    city text,
    postcode text,
    country text,
    category text,
    brand text,
    operator text
);

CREATE TABLE charging_stations (
    id bigint PRIMARY KEY,
    source text,
    lat double precision,
    lon double precision,
    power_kw real,
    operator text,
    network text,
    plug_types text,
    is_fast_ac boolean,
    is_fast_dc boolean,
    geometry geometry(Point, 4326)
);
CREATE INDEX charging_stations_geometry_idx ON charging_stations USING gist (geometry);
