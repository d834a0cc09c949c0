// One 3D die as a cloud of corner particles: the physics step, the rigid rotation recovered from the
// particles, the rest test and the face value it shows.
#pragma once

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <vector>

struct DieArea;
struct DieRenumbering;
struct DieSolid;
class IDieOwner;

class CDieBody
{
public:
    // The fixed physics step in seconds.
    static constexpr float kStepTime = 0.006f;
    // Multiplies gravity, damping and motion: kTimeFactor x kStepTime = 0.96.
    static constexpr float kTimeFactor = 160.0f;
    // Rest checks after which a die that never settles is declared at rest.
    static constexpr int kMaxRestChecks = 10000;
    // Launch speeds above this (units per step) are cut down to it.
    static constexpr float kMaxLaunchSpeed = 0.8f;

    // Flags returned by CollideParticle.
    enum Impact : int
    {
        ImpactUpperWall = 0x01,
        ImpactRightWall = 0x02,
        ImpactLowerWall = 0x04,
        ImpactLeftWall = 0x08,
        ImpactFloor = 0x10,
        ImpactHard = 0x20, // more than 1 unit per step across the floor or a wall
    };

    // Launch modes.
    enum LaunchMode : int
    {
        LaunchRoll = 0, // rolls along the throw direction
        LaunchSpin = 1, // spins about the vertical axis
    };

    explicit CDieBody(IDieOwner& owner);
    CDieBody(const CDieBody&) = delete;
    CDieBody& operator=(const CDieBody&) = delete;

    // Builds the particles of a die type (a DieType) around the origin. Returns 0, or -1 for a
    // type that is no DieType, which leaves the die without particles: it then never moves,
    // never comes to rest and never reports.
    int Setup(int type, uint32_t colour, uint32_t colourFlags);
    // Moves the whole die so that its centre is at (x, y, z).
    void MoveTo(float x, float y, float z);
    // Turns the die to the given angles (radians) around its current centre.
    void SetRotation(float yaw, float pitch, float roll);
    // Adds a throw velocity; see LaunchMode (any other mode only translates). Each launch also
    // renumbers the corners by a random symmetry of the solid (from the program's seeded source):
    // the constraint pass visits the pairs in a fixed order, which on a fixed numbering favours
    // some faces.
    void Launch(float vx, float vy, float vz, int mode);
    // The same with the renumbering given (an index into GetDieSymmetries of the type), so that a
    // copy of a throw on another machine rolls as the thrower's die did. Returns false, launching
    // nothing, for an index the type does not have.
    bool Launch(float vx, float vy, float vz, int mode, int numbering);
    // The index of the renumbering of the last launch (0, the solid's own, before any).
    int GetNumbering() const { return m_numberingIndex; }
    // Starts the step count afresh, as for a new die: thrown dice and their copies elsewhere then
    // run their rest checks on the same steps.
    void RestartStepCount() { m_stepCounter = 0.0f; }
    // One physics step; dt is kStepTime.
    void Step(float dt);
    // Moves particle i for one step against the floor and the walls of the current area; returns
    // its Impact flags. sideFactor is the (negative) factor of the velocity along a surface.
    int CollideParticle(int i, float sideFactor, float dt);
    // Keeps the centre at least one unit inside the current area; callers follow it with
    // RebuildParticles.
    void ClampCentre();
    // Puts every particle at its corner position turned by the rotation, around the centre.
    void RebuildParticles();
    void ClearVelocities();
    void UpdateCentre();
    // Recovers the rotation from the particles and rebuilds the world matrix.
    void UpdateOrientation();
    void UpdateWorldMatrix();
    // Selecting a die (putting it in the hand) holds it still; either way it is no longer at rest.
    void SetSelected(bool selected);
    bool IsSelected() const { return m_selected; }
    // The rest test on the current particles.
    bool IsAtRest() const;
    // The value of the face on top, or a random face's value when no face is clearly on top.
    int ReadFaceValue() const;
    // Releases the particles (the die is being removed).
    void FreeArrays();

    int GetType() const { return m_type; }
    uint32_t GetColour() const { return m_colour; }
    uint32_t GetColourFlags() const { return m_colourFlags; }
    void SetColours(uint32_t colour, uint32_t colourFlags)
    {
        m_colour = colour;
        m_colourFlags = colourFlags;
    }
    const glm::vec3& GetCentre() const { return m_centre; }
    // Moves only the centre (the particles stay), e.g. to sink a settled die out of view.
    void SetCentre(const glm::vec3& centre) { m_centre = centre; }
    // The row-vector matrices: a point p of the die's mesh is drawn at p x world.
    const glm::mat4& GetWorldMatrix() const { return m_world; }
    const glm::mat4& GetRotation() const { return m_rotation; }
    // Takes a rotation as it is (a received throw); RebuildParticles applies it.
    void SetRotationMatrix(const glm::mat4& rotation) { m_rotation = rotation; }

    int GetThrowId() const { return m_throwId; }
    void SetThrowId(int throwId) { m_throwId = throwId; }
    // While rolling the die stays inside the throw area, otherwise inside the view area.
    bool IsRolling() const { return m_rolling; }
    void SetRolling(bool rolling) { m_rolling = rolling; }
    // Set when the die came to rest after a throw; the dice set clears it.
    bool IsSettled() const { return m_settled; }
    void SetSettled(bool settled) { m_settled = settled; }
    // The at-rest flag (a die at rest is not stepped); the dice set clears it to drop a die.
    bool IsResting() const { return m_atRest; }
    void ClearResting() { m_atRest = false; }
    // The name held by a custom die shape, not owned; nullptr for a plain die.
    const char* GetCustomName() const { return m_customName; }
    void SetCustomName(const char* name) { m_customName = name; }

    int GetParticleCount() const { return static_cast<int>(m_positions.size()); }
    const glm::vec3& GetPosition(int i) const { return m_positions[i]; }
    const glm::vec3& GetVelocity(int i) const { return m_velocities[i]; }

private:
    DieArea CurrentArea() const;
    // The speeds of the rest test: the die does not move.
    bool IsStill() const;
    // Puts the particles back on the rigid shape at the current rotation, lifted so that the lowest
    // corner is on the floor.
    void StandRigidOnFloor();
    // The rest length of the corners a and b (a != b).
    float RestLength(int a, int b) const;

    IDieOwner& m_owner;
    int m_type = 0;
    const DieSolid* m_solid = nullptr;
    // The pair loop, the reference corners and the face reading take corner i as corner
    // m_numbering->corners[i] and face f as face m_numbering->faces[f]; the particles themselves,
    // the rotation and the face values stay in the solid's own numbering.
    const DieRenumbering* m_numbering = nullptr;
    int m_numberingIndex = 0;
    glm::vec3 m_centre{0.0f};
    int m_throwId = 0;
    std::vector<glm::vec3> m_positions;
    std::vector<glm::vec3> m_velocities;
    std::vector<float> m_restLengths; // pairs (0,1), (0,2) ... (n-2,n-1)
    // Grows by kTimeFactor per step; the rest check runs once it exceeds kTimeFactor, so not on
    // the first step of a new die.
    float m_stepCounter = 0.0f;
    bool m_selected = false;
    bool m_atRest = false;
    bool m_settled = false;
    int m_restChecks = 0;
    glm::mat4 m_world{1.0f};
    glm::mat4 m_rotation{1.0f};
    bool m_rolling = false;
    uint32_t m_colour = 0;
    uint32_t m_colourFlags = 1;
    const char* m_customName = nullptr;
};
